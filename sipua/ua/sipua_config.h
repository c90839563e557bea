#pragma once
// Phone-wide settings of the SIP program.

// The bUse23AsPound setting: 1 keeps '#' in a URI user part, 0 writes it as "%23".
int sipua_cfg_use_23_as_pound();
