// An empty program that the build links with every object of one layer (of
// the engine or the game) and only the layers below it: an upward call fails
// the link.
int main() { return 0; }
