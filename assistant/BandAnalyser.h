#pragma once

namespace kaldra
{
/** Stand-in until the analyser lands. */
class BandAnalyser
{
};
} // namespace kaldra
