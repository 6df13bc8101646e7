/*
 * Registers the OPL model and sets its default clock and channel map.
 */
#include "chips/SndYM3812.hpp"

namespace orvelant {

const TSndModelClass TSndYM3812::Class{"TSndYM3812", &CreateModel<TSndYM3812>};

TSndYM3812::TSndYM3812() {
  Clock = 3579545;
  SetChannelMap(0);
}

}  // namespace orvelant
