// NOT YET BUILT: program entry; start-up and the frame loop replace this.
int main() { return 0; }
