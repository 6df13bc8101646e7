/*
 * Defines the YM2203 model class, which inherits its register decoding.
 */
#include "orvelant/sound/SndYM2203.hpp"

const TSndModelClass TSndYM2203::Class{"TSndYM2203", &CreateModel<TSndYM2203>};
