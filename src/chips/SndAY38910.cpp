/*
 * Defines the class records of two PSG models, both starting at 3579545 Hz, layout 0.
 */
#include "chips/SndAY38910.hpp"

namespace orvelant {

const TSndModelClass TSndAY38910::Class{"TSndAY38910", &CreateModel<TSndAY38910>};
const TSndModelClass TSndYM2149::Class{"TSndYM2149", &CreateModel<TSndYM2149>};

TSndAY38910::TSndAY38910() {
  Clock = 3579545;
  SetChannelMap(0);
}

}  // namespace orvelant
