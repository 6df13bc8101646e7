/*
 * Registers the YM2203 model under its name; its decoding is all inherited.
 */
#include "chips/SndYM2203.hpp"

namespace orvelant {

const TSndModelClass TSndYM2203::Class{"TSndYM2203", &CreateModel<TSndYM2203>};

}  // namespace orvelant
