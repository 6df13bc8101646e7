// --bar auto: the "Bar / DeltaTime" that the song's note onsets suggest.
#pragma once

#include <string>

#include "orvelant/midi/Tempo.hpp"
#include "s98/S98.hpp"

class TOrvelant;

// Converts up to the first kProbeSeconds of the song once in memory, a tick per sync and
// with run's options, reads the note-ons back and chooses the bar from them. version:
// what run's validation of the file found.
TTempoChoice ProbeTempo(const TOrvelant& run, int version, const s98::Bytes& file, const std::string& fileName);

// What the file's line says about the choice.
std::string DescribeTempo(const TTempoChoice& choice);

inline constexpr double kProbeSeconds = 300;
