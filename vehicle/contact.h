// Soft contact joints: the one recipe every collision response of the vehicle
// simulation shares. A spring constant kp and a damper kd become the joint's
// soft ERP and CFM over one physics step; each joint lives in contact_group
// for a single world step.
#pragma once

#include <ode/ode.h>

// The three contact modes the collision code uses. Built from the named flags:
// the friction-pyramid approximation in both friction directions, soft ERP and
// soft CFM, optionally a chosen first friction direction and a second mu.
enum : int {
    CONTACT_MODE_PLAIN = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM,
    CONTACT_MODE_FDIR = CONTACT_MODE_PLAIN | dContactFDir1,
    CONTACT_MODE_FDIR_MU2 = CONTACT_MODE_PLAIN | dContactFDir1 | dContactMu2,
    // The rider's coupling and limit rows: soft, no friction.
    CONTACT_MODE_SOFT_ROW = dContactSoftERP | dContactSoftCFM,
};

// Spring and damper constants of the contact kinds (lbf/ft, lbf·s/ft).
constexpr float CONTACT_SPHERE_TERRAIN_KP = 2500.0f;
constexpr float CONTACT_SPHERE_TERRAIN_KD = 250.0f;
constexpr float CONTACT_WHEEL_AS_SPHERE_KP = 25000.0f;
constexpr float CONTACT_WHEEL_AS_SPHERE_KD = 2500.0f;
constexpr float CONTACT_WHEEL_AS_SPHERE_MU = 1.0f;

// cfm = 1/(h·kp + kd), erp = h·kp·cfm with h = sim_dt, in single precision.
void contact_soft_params(float kp, float kd, float *erp, float *cfm);
// The same for an explicit step h.
void contact_soft_params_dt(float h, float kp, float kd, float *erp, float *cfm);

// One contact as the collision code finds it. fdir1 is read only with
// dContactFDir1 in the mode, mu2 only with dContactMu2.
struct contact_desc {
    int mode;
    float mu, mu2;
    float kp, kd;
    float pos[3];     // world frame
    float normal[3];  // unit, world frame, pushes body1 along it
    float depth;      // above 0
    float fdir1[3];   // unit
};

// Fills a zeroed dContact from the description (soft ERP and CFM from kp and kd).
void contact_fill(dContact *c, const contact_desc *desc);

// The recipe: fill, create in contact_group, attach (body1 first, body2
// second, either may be null: the static world), and set the feedback block
// when one is given. Returns the joint, or null when the depth is not above
// zero or any value of the description is not finite (such a joint would poison the
// whole island); nothing is created then.
dJointID contact_create(const contact_desc *desc, dBodyID body1, dBodyID body2, dJointFeedback *feedback);

// A one-sided soft row without friction (mode CONTACT_MODE_SOFT_ROW, mu 0):
// pushes body1 along the normal (and body2 against it); at depth 0 it only
// damps an approach. The normal need not be of unit length. Null when
// nothing was made (depth below zero or a value not finite).
dJointID contact_soft_row(dBodyID body1, dBodyID body2, const float pos[3], const float normal[3], float depth,
                          float kp, float kd);
