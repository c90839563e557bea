#pragma once
// What the backlight asks of the programmable keys: the model and number of the expansion modules
// attached. The keys link the backlight, so the backlight does not link them: they export one
// table of entries, found at run time among the program's libraries, and no module is lit while
// it is not there.
//   extern "C" const backlightx_keys_t* backlightx_keys(void);

struct backlightx_keys_t {
    // GetEXPHelperInstance()->GetCurrentEXPType() (a DSSKEY_MODULE_TYPE) and dsskey_GetEXPNum().
    int (*exp_type)();
    int (*exp_num)();
};

constexpr char BACKLIGHTX_KEYS[] = "backlightx_keys";
typedef const backlightx_keys_t* (*backlightx_keys_fn)();

// The keys' table, looked up until it is found; null while the program has no keys.
const backlightx_keys_t* backlight_keys();
