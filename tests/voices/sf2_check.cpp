// Reads a SoundFont back with libInstPatch (Debian libinstpatch-dev) and plays MIDI files
// with it in FluidSynth, for the tests of song.sf2.
//   sf2_check dump FILE.sf2
//     "samples N", then per sample "sample RATE POINTS LOOPSTART LOOPEND ROOT CENTS NAME",
//     per preset "preset BANK PROGRAM NAME" and per zone of its instrument
//     "zone LOW HIGH ROOTOVERRIDE EXCLUSIVECLASS SAMPLENAME" (-1: not set)
//   sf2_check channels FILE.sf2 FILE.mid
//     per MIDI channel "channel N RMS PEAK" of what FluidSynth plays on it (each channel on
//     an output of its own; reverb and chorus off), then "seconds S"
// Exit status 0, or 1 with a message when the file does not load.
#include <fluidsynth.h>
#include <libinstpatch/libinstpatch.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string Take(char* text) {
  std::string s = text != nullptr ? text : "";
  g_free(text);
  return s;
}

int GenAmount(IpatchSF2GenItem* item, guint gen) {
  IpatchSF2GenAmount amount;
  if (!ipatch_sf2_gen_item_get_amount(item, gen, &amount)) return -1;
  return amount.sword;
}

int Dump(const char* path) {
  ipatch_init();
  GError* error = nullptr;
  IpatchSF2File* file = ipatch_sf2_file_new();
  IpatchFileHandle* handle = ipatch_file_open(IPATCH_FILE(file), path, "r", &error);
  if (handle == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path, error != nullptr ? error->message : "cannot open");
    return 1;
  }
  IpatchSF2Reader* reader = ipatch_sf2_reader_new(handle);
  IpatchSF2* sf2 = ipatch_sf2_reader_load(reader, &error);
  if (sf2 == nullptr) {
    std::fprintf(stderr, "%s: %s\n", path, error != nullptr ? error->message : "cannot load");
    return 1;
  }
  IpatchList* samples = ipatch_container_get_children(IPATCH_CONTAINER(sf2), IPATCH_TYPE_SF2_SAMPLE);
  std::printf("samples %u\n", g_list_length(samples->items));
  for (GList* p = samples->items; p != nullptr; p = p->next) {
    IpatchSF2Sample* s = IPATCH_SF2_SAMPLE(p->data);
    guint size = 0;
    g_object_get(s, "sample-size", &size, nullptr);
    std::printf("sample %d %u %u %u %d %d %s\n", s->rate, size, s->loop_start, s->loop_end, s->root_note, s->fine_tune,
                Take(ipatch_sf2_sample_get_name(s)).c_str());
  }
  g_object_unref(samples);
  IpatchList* presets = ipatch_container_get_children(IPATCH_CONTAINER(sf2), IPATCH_TYPE_SF2_PRESET);
  for (GList* p = presets->items; p != nullptr; p = p->next) {
    IpatchSF2Preset* preset = IPATCH_SF2_PRESET(p->data);
    int bank = 0, program = 0;
    ipatch_sf2_preset_get_midi_locale(preset, &bank, &program);
    std::printf("preset %d %d %s\n", bank, program, Take(ipatch_sf2_preset_get_name(preset)).c_str());
    IpatchList* pzones = ipatch_container_get_children(IPATCH_CONTAINER(preset), IPATCH_TYPE_SF2_PZONE);
    for (GList* z = pzones->items; z != nullptr; z = z->next) {
      IpatchItem* inst = ipatch_sf2_zone_get_link_item(IPATCH_SF2_ZONE(z->data));
      if (inst == nullptr) continue;
      IpatchList* izones = ipatch_container_get_children(IPATCH_CONTAINER(inst), IPATCH_TYPE_SF2_IZONE);
      for (GList* i = izones->items; i != nullptr; i = i->next) {
        IpatchSF2GenItem* gens = IPATCH_SF2_GEN_ITEM(i->data);
        IpatchSF2GenAmount range;
        range.range.low = 0;
        range.range.high = 127;
        ipatch_sf2_gen_item_get_amount(gens, IPATCH_SF2_GEN_NOTE_RANGE, &range);
        IpatchItem* sample = ipatch_sf2_zone_get_link_item(IPATCH_SF2_ZONE(i->data));
        const std::string name = sample != nullptr ? Take(ipatch_sf2_sample_get_name(IPATCH_SF2_SAMPLE(sample))) : "";
        if (sample != nullptr) g_object_unref(sample);
        std::printf("zone %d %d %d %d %s\n", range.range.low, range.range.high,
                    GenAmount(gens, IPATCH_SF2_GEN_ROOT_NOTE_OVERRIDE), GenAmount(gens, IPATCH_SF2_GEN_EXCLUSIVE_CLASS),
                    name.c_str());
      }
      g_object_unref(izones);
      g_object_unref(inst);
    }
    g_object_unref(pzones);
  }
  g_object_unref(presets);
  g_object_unref(sf2);
  g_object_unref(reader);  // closes the handle it took over
  g_object_unref(file);
  return 0;
}

int Channels(const char* font, const char* midi) {
  constexpr int kChannels = 16;
  constexpr int kBlock = 1024;
  fluid_settings_t* settings = new_fluid_settings();
  fluid_settings_setnum(settings, "synth.sample-rate", 44100);
  fluid_settings_setint(settings, "synth.reverb.active", 0);
  fluid_settings_setint(settings, "synth.chorus.active", 0);
  fluid_settings_setint(settings, "synth.audio-channels", kChannels);
  fluid_settings_setint(settings, "synth.audio-groups", kChannels);
  fluid_settings_setint(settings, "synth.polyphony", 1024);
  fluid_synth_t* synth = new_fluid_synth(settings);
  if (fluid_synth_sfload(synth, font, 1) == FLUID_FAILED) {
    std::fprintf(stderr, "%s: FluidSynth does not load it\n", font);
    return 1;
  }
  fluid_player_t* player = new_fluid_player(synth);
  if (fluid_player_add(player, midi) != FLUID_OK || fluid_player_play(player) != FLUID_OK) {
    std::fprintf(stderr, "%s: FluidSynth does not play it\n", midi);
    return 1;
  }
  // Left and right of each channel's output, one after the other; the synth adds to them.
  std::vector<std::vector<float>> out(2 * kChannels, std::vector<float>(kBlock));
  std::vector<float*> buffers;
  for (auto& b : out) buffers.push_back(b.data());
  std::vector<double> sum(kChannels), peak(kChannels);
  long frames = 0;
  // Plays to the end of the file and a second more for the releases.
  long tail = 44100;
  while (tail > 0) {
    if (fluid_player_get_status(player) != FLUID_PLAYER_PLAYING) tail -= kBlock;
    for (auto& b : out) std::fill(b.begin(), b.end(), 0.0f);
    fluid_synth_process(synth, kBlock, 0, nullptr, 2 * kChannels, buffers.data());
    for (int c = 0; c < kChannels; ++c)
      for (int n = 0; n < kBlock; ++n) {
        const double v = std::fabs(double(out[std::size_t(2 * c)][std::size_t(n)])) +
                         std::fabs(double(out[std::size_t(2 * c + 1)][std::size_t(n)]));
        sum[std::size_t(c)] += v * v;
        peak[std::size_t(c)] = std::max(peak[std::size_t(c)], v);
      }
    frames += kBlock;
  }
  for (int c = 0; c < kChannels; ++c)
    std::printf("channel %d %.6g %.6g\n", c, std::sqrt(sum[std::size_t(c)] / double(frames)), peak[std::size_t(c)]);
  std::printf("seconds %.2f\n", double(frames) / 44100);
  delete_fluid_player(player);
  delete_fluid_synth(synth);
  delete_fluid_settings(settings);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 4 && std::strcmp(argv[1], "channels") == 0) return Channels(argv[2], argv[3]);
  std::fprintf(stderr, "usage: sf2_check dump FILE.sf2 | channels FILE.sf2 FILE.mid\n");
  return 2;
}
