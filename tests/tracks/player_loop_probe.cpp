// Asks libOPNMIDI and libADLMIDI where they find the loop of each MIDI file named on the
// command line, after a WOPN and a WOPL bank (the players need one to open a song):
//   player_loop_probe BANK.wopn BANK.wopl SONG.mid...
// One line per song, "OPN START END ADL START END" in seconds (-1: no loop found).
#include <cstdio>

#include <adlmidi.h>
#include <opnmidi.h>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  for (int i = 3; i < argc; ++i) {
    OPN2_MIDIPlayer* opn = opn2_init(44100);
    ADL_MIDIPlayer* adl = adl_init(44100);
    if (opn == nullptr || adl == nullptr) return 2;
    opn2_setLoopEnabled(opn, 1);
    adl_setLoopEnabled(adl, 1);
    if (opn2_openBankFile(opn, argv[1]) != 0 || adl_openBankFile(adl, argv[2]) != 0 ||
        opn2_openFile(opn, argv[i]) != 0 || adl_openFile(adl, argv[i]) != 0) {
      std::fprintf(stderr, "%s: %s / %s\n", argv[i], opn2_errorInfo(opn), adl_errorInfo(adl));
      return 1;
    }
    std::printf("OPN %.6f %.6f ADL %.6f %.6f\n", opn2_loopStartTime(opn), opn2_loopEndTime(opn), adl_loopStartTime(adl),
                adl_loopEndTime(adl));
    opn2_close(opn);
    adl_close(adl);
  }
  return 0;
}
