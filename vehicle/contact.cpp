/*
 * Turns the description of one touching point into an ODE contact joint that acts as a spring and
 * damper over one physics step. Both public makers end in make, which checks the values, has
 * contact_fill build the dContact, then creates and attaches the joint. They differ in the depth
 * they let through: contact_create needs one above zero, contact_soft_row also takes zero. The
 * joints go into the shared contact_group, so the world and that group must exist before the first
 * call.
 */
#include "vehicle/contact.h"
#include "vehicle/world.h"

#include <cmath>
#include <cstring>

#include "platform/assert.h"

void contact_soft_params_dt(float h, float kp, float kd, float *erp, float *cfm) {
    float hk = h * kp;
    // With h = 1/128, kp = 2500 and kd = 250, hk is 19.5, so cfm is about 0.0037 and erp about
    // 0.072. kp and kd must not both be 0, or this divides by zero.
    float c = 1.0f / (hk + kd);
    *cfm = c;
    *erp = hk * c;
}

void contact_soft_params(float kp, float kd, float *erp, float *cfm) {
    contact_soft_params_dt((float)sim_dt, kp, kd, erp, cfm);
}

void contact_fill(dContact *c, const contact_desc *s) {
    // Fields whose mode flag is not set, such as mu2 and fdir1, are skipped below and rely on this
    // zeroing.
    std::memset(c, 0, sizeof *c);
    float erp, cfm;
    contact_soft_params(s->kp, s->kd, &erp, &cfm);
    c->surface.mode = s->mode;
    c->surface.mu = s->mu;
    if (s->mode & dContactMu2) c->surface.mu2 = s->mu2;
    c->surface.soft_erp = erp;
    c->surface.soft_cfm = cfm;
    for (int i = 0; i < 3; i++) {
        c->geom.pos[i] = s->pos[i];
        c->geom.normal[i] = s->normal[i];
        if (s->mode & dContactFDir1) c->fdir1[i] = s->fdir1[i];
    }
    c->geom.depth = s->depth;
}

static bool desc_finite(const contact_desc *s) {
    float sum = s->mu + s->kp + s->kd + s->depth;
    for (int i = 0; i < 3; i++) sum += s->pos[i] + s->normal[i];
    if (s->mode & dContactMu2) sum += s->mu2;
    if (s->mode & dContactFDir1) sum += s->fdir1[0] + s->fdir1[1] + s->fdir1[2];
    // NaN and infinities both survive a sum; a finite sum of finite values is finite.
    return std::isfinite(sum);
}

static dJointID make(const contact_desc *desc, dBodyID body1, dBodyID body2, dJointFeedback *feedback) {
    RV_ASSERT(ode_world && contact_group, "a contact made before the world and its contact group");
    // Collision code may hand on a NaN from a degenerate pose; refusing the
    // joint keeps it out of the world step, where it would poison the island.
    if (!desc_finite(desc)) return nullptr;
    if (!body1 && !body2) return nullptr;
    dContact c;
    contact_fill(&c, desc);
    dJointID j = dJointCreateContact(ode_world, contact_group, &c);
    dJointAttach(j, body1, body2);
    if (feedback) dJointSetFeedback(j, feedback);
    return j;
}

dJointID contact_create(const contact_desc *desc, dBodyID body1, dBodyID body2, dJointFeedback *feedback) {
    RV_ASSERT(desc, "a contact without its description");
    // Written as a negated comparison so that a NaN depth is refused too.
    if (!(desc->depth > 0.0f)) return nullptr;
    return make(desc, body1, body2, feedback);
}

dJointID contact_soft_row(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3], float depth,
                          float kp, float kd) {
    RV_ASSERT(pos && normal, "a soft contact without a position or a normal");
    contact_desc s{};
    s.mode = CONTACT_MODE_SOFT_ROW;
    s.kp = kp;
    s.kd = kd;
    s.depth = depth;
    for (int i = 0; i < 3; i++) {
        s.pos[i] = pos[i];
        s.normal[i] = normal[i];
    }
    if (!(depth >= 0.0f)) return nullptr;
    return make(&s, body1, body2, nullptr);
}
