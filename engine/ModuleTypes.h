#pragma once

namespace kaldra
{
/** The twelve modules; the number indexes every per-module table. */
enum ModuleType : int
{
    eq = 0,
    le = 1,
    dyn = 2,
    exc = 3,
    img = 4,
    clip = 5,
    max = 6,
    match = 7,
    res = 8,
    tr = 9,
    tape = 10,
    vc = 11,
    numModuleTypes = 12
};

/** Channel choice of every module and EQ band: mid and side work on M = (L+R)/2, S = (L-R)/2. */
enum ChannelMode : int
{
    stereo = 0,
    mid = 1,
    side = 2
};

/** What the user hears. */
enum class ListenSource : int
{
    master = 0,
    original = 1,
    reference = 2
};
} // namespace kaldra
