/*
 * Holds constant reference data for checking a parameter layout: a table of 177 parameters and the
 * nine choice lists that some of them refer to. The two tables are joined by name: a choice row
 * names its list, its default is an index into that list, and the item found there is the row's
 * default text. Nothing here is computed, so a deliberate change to a parameter has to be entered
 * by hand, and a change to a list may also touch the default index and text of the rows that use
 * it.
 */
#pragma once

// The parameter table as the product defines it, written out row by row (not derived from the layout code).
// kind: 'f' float, 'b' bool, 'c' choice. skew: 'l' linear, 'g' geometric, 'c' centred at `centre`.
// Bool and choice rows leave the range columns at 0; `def` is the plain default (bool 0/1, choice index);
// `defText` is what the parameter shows at its default; `list` names the choice list or the text format.

#include <vector>

namespace layoutfixture
{
// One expected parameter. The rows are filled by position in braces, without field names, so the
// order of the fields is part of the table: swapping two numeric fields here would still compile
// and silently change the meaning of each row. `kind` has to be read first, because it decides
// whether the range columns apply and what `def` and `list` mean.
struct Row
{
    // Counts from 1 without gaps, so the row at array index i has position i + 1; "eq2_on" is
    // position 27 at index 26. A row inserted in the middle means renumbering all rows after it.
    // Positions do not follow the modules strictly: "le_freq" is 10 but "le_chan" is 133, so a
    // module's parameters cannot be taken as one contiguous run.
    int position;
    // Unique key of the parameter, and the string that tests pass when they set a value. Numbers
    // inside an id count from 1, while the helper used in the chain test counts bands from 0:
    // eqBandParamID (2, "gain") reaches band 3, the 250 Hz bell, which is "eq3_gain" here. Compare
    // the text, not the pointer, since equal literals need not share an address.
    const char* id;
    // Display name, which cannot be built from the id by rule: "dyn1_gain" is shown as "Dyn 1
    // Makeup", "max_truepeak" as "True Peak" and "img_mono_on" as "Mono Bass On". Each name
    // therefore has to be checked as written.
    const char* name;
    // Selects how the rest of the row is read. A float row uses the range, skew and a text format.
    // A bool row has skew '-', an empty `list` and the text "On" or "Off". A choice row also has
    // skew '-', but its `list` must name an entry of choiceLists.
    char kind;
    // Range ends in plain units, both inclusive: "eq8_freq" has its default on the upper end,
    // 20000. A step of 0 means no grid and is used by the frequency rows and the EQ Q rows.
    // Otherwise the defaults lie on the grid counted from `start`: "vc_ratio" starts at 1.2, and
    // its default 2 is eight steps of 0.1 higher. Ranges of paired parameters may overlap, as with
    // 40 to 2000 and 500 to 16000 for the crossovers, so the range alone does not keep the first
    // below the second.
    float start, end, step;
    // Decides which value sits at the middle of the control's travel. Linear gives the arithmetic
    // mean, so -24 to 24 has 0 in the middle. Geometric gives equal travel to equal ratios, so 20
    // to 20000 has about 632 in the middle, the square root of 20 times 20000; this needs a start
    // above zero, which each 'g' row has. Centred puts `centre` in the middle. Bool and choice
    // rows carry '-'.
    char skew;
    // Plain value at half travel for skew 'c', and 0 in other rows, where it means nothing. It has
    // to lie strictly between `start` and `end`. With a power-law skew as in JUCE, the exponent is
    // log (0.5) / log ((centre - start) / (end - start)): a ratio from 1 to 20 centred at 3 gives
    // about 0.308. It is separate from the default: "dyn1_attack" is centred at 15 but starts out
    // at 20.
    float centre;
    // Given in plain units and not normalised to 0..1, so a check against a host-style value has
    // to convert it through the range and skew first. For a choice it is a zero-based index stored
    // as a float: "tape_speed" has 1, which picks "15 ips", the second item of its list.
    float def;
    // Pins the number format as well as the value. Decimals do not follow the step: "clip_soft"
    // moves in steps of 0.1 but shows "30 %". Frequencies change unit, as 800 gives "800 Hz" and
    // 2500 gives "2.50 kHz"; the rows do not fix where between these two the change happens. Both
    // percent formats show 0 as "0 %", so the default text alone cannot tell signedPercent from
    // percent.
    const char* defText;
    // Has two meanings, told apart by `kind`. For a choice it is the key to look up in
    // choiceLists, and the spelling must match exactly. For a float it is one of seven text
    // formats, such as "decibel" or "twoDecimal", which have no entry there, so a lookup without
    // checking `kind` would find nothing. Bool rows leave it empty.
    const char* list;
    // Either 1 or 2, and not derivable from the position alone. Rows from 133 on all have 2, but
    // so do "dither_shape" and the dyn, thresh and range rows of each EQ band, which sit among
    // rows with 1. A new row needs its value set deliberately, not copied from its neighbour.
    int hint;
};

// Each EQ band takes nine rows in the same order, so band b starts at position 18 + 9 * (b - 1);
// band 8 starts at 81. Bands differ only in their defaults for on, type, frequency and Q: the four
// bells use Q 1 and the shelves and cuts 0.71, and bands 1 and 8, the two cuts, start switched
// off. The table is inline, so all test sources that include it share one copy.
inline const Row rows[] = {
    { 1, "input_gain", "Input Gain", 'f', -24, 24, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 2, "output_gain", "Output Gain", 'f', -24, 24, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 3, "eq_on", "EQ On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 4, "dyn_on", "Dynamics On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 5, "exc_on", "Exciter On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 6, "img_on", "Imager On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 7, "max_on", "Maximizer On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 8, "le_on", "Low End On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 9, "clip_on", "Clipper On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 10, "le_freq", "Low End Freq", 'f', 60, 250, 0, 'g', 0, 120, "120 Hz", "frequency", 1 },
    { 11, "le_punch", "Low End Punch", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 1 },
    { 12, "le_sustain", "Low End Sustain", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 1 },
    { 13, "le_sub", "Low End Sub", 'f', -6, 6, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 14, "le_harm", "Low End Harmonics", 'f', 0, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 15, "clip_drive", "Clip Drive", 'f', 0, 12, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 16, "clip_ceiling", "Clip Ceiling", 'f', -6, 3, 0.01f, 'l', 0, 1, "1.0 dB", "decibel", 1 },
    { 17, "clip_soft", "Clip Softness", 'f', 0, 100, 0.1f, 'l', 0, 30, "30 %", "percent", 1 },

    { 18, "eq1_on", "EQ 1 On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 19, "eq1_type", "EQ 1 Type", 'c', 0, 0, 0, '-', 0, 3, "Low Cut", "eqType", 1 },
    { 20, "eq1_chan", "EQ 1 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 21, "eq1_freq", "EQ 1 Freq", 'f', 20, 20000, 0, 'g', 0, 30, "30 Hz", "frequency", 1 },
    { 22, "eq1_gain", "EQ 1 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 23, "eq1_q", "EQ 1 Q", 'f', 0.1f, 18, 0, 'c', 1, 0.71f, "0.71", "twoDecimal", 1 },
    { 24, "eq1_dyn", "EQ 1 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 25, "eq1_thresh", "EQ 1 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 26, "eq1_range", "EQ 1 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 27, "eq2_on", "EQ 2 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 28, "eq2_type", "EQ 2 Type", 'c', 0, 0, 0, '-', 0, 1, "Low Shelf", "eqType", 1 },
    { 29, "eq2_chan", "EQ 2 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 30, "eq2_freq", "EQ 2 Freq", 'f', 20, 20000, 0, 'g', 0, 90, "90 Hz", "frequency", 1 },
    { 31, "eq2_gain", "EQ 2 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 32, "eq2_q", "EQ 2 Q", 'f', 0.1f, 18, 0, 'c', 1, 0.71f, "0.71", "twoDecimal", 1 },
    { 33, "eq2_dyn", "EQ 2 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 34, "eq2_thresh", "EQ 2 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 35, "eq2_range", "EQ 2 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 36, "eq3_on", "EQ 3 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 37, "eq3_type", "EQ 3 Type", 'c', 0, 0, 0, '-', 0, 0, "Bell", "eqType", 1 },
    { 38, "eq3_chan", "EQ 3 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 39, "eq3_freq", "EQ 3 Freq", 'f', 20, 20000, 0, 'g', 0, 250, "250 Hz", "frequency", 1 },
    { 40, "eq3_gain", "EQ 3 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 41, "eq3_q", "EQ 3 Q", 'f', 0.1f, 18, 0, 'c', 1, 1, "1.00", "twoDecimal", 1 },
    { 42, "eq3_dyn", "EQ 3 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 43, "eq3_thresh", "EQ 3 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 44, "eq3_range", "EQ 3 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 45, "eq4_on", "EQ 4 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 46, "eq4_type", "EQ 4 Type", 'c', 0, 0, 0, '-', 0, 0, "Bell", "eqType", 1 },
    { 47, "eq4_chan", "EQ 4 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 48, "eq4_freq", "EQ 4 Freq", 'f', 20, 20000, 0, 'g', 0, 800, "800 Hz", "frequency", 1 },
    { 49, "eq4_gain", "EQ 4 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 50, "eq4_q", "EQ 4 Q", 'f', 0.1f, 18, 0, 'c', 1, 1, "1.00", "twoDecimal", 1 },
    { 51, "eq4_dyn", "EQ 4 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 52, "eq4_thresh", "EQ 4 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 53, "eq4_range", "EQ 4 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 54, "eq5_on", "EQ 5 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 55, "eq5_type", "EQ 5 Type", 'c', 0, 0, 0, '-', 0, 0, "Bell", "eqType", 1 },
    { 56, "eq5_chan", "EQ 5 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 57, "eq5_freq", "EQ 5 Freq", 'f', 20, 20000, 0, 'g', 0, 2500, "2.50 kHz", "frequency", 1 },
    { 58, "eq5_gain", "EQ 5 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 59, "eq5_q", "EQ 5 Q", 'f', 0.1f, 18, 0, 'c', 1, 1, "1.00", "twoDecimal", 1 },
    { 60, "eq5_dyn", "EQ 5 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 61, "eq5_thresh", "EQ 5 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 62, "eq5_range", "EQ 5 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 63, "eq6_on", "EQ 6 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 64, "eq6_type", "EQ 6 Type", 'c', 0, 0, 0, '-', 0, 0, "Bell", "eqType", 1 },
    { 65, "eq6_chan", "EQ 6 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 66, "eq6_freq", "EQ 6 Freq", 'f', 20, 20000, 0, 'g', 0, 6000, "6.00 kHz", "frequency", 1 },
    { 67, "eq6_gain", "EQ 6 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 68, "eq6_q", "EQ 6 Q", 'f', 0.1f, 18, 0, 'c', 1, 1, "1.00", "twoDecimal", 1 },
    { 69, "eq6_dyn", "EQ 6 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 70, "eq6_thresh", "EQ 6 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 71, "eq6_range", "EQ 6 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 72, "eq7_on", "EQ 7 On", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 73, "eq7_type", "EQ 7 Type", 'c', 0, 0, 0, '-', 0, 2, "High Shelf", "eqType", 1 },
    { 74, "eq7_chan", "EQ 7 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 75, "eq7_freq", "EQ 7 Freq", 'f', 20, 20000, 0, 'g', 0, 12000, "12.00 kHz", "frequency", 1 },
    { 76, "eq7_gain", "EQ 7 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 77, "eq7_q", "EQ 7 Q", 'f', 0.1f, 18, 0, 'c', 1, 0.71f, "0.71", "twoDecimal", 1 },
    { 78, "eq7_dyn", "EQ 7 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 79, "eq7_thresh", "EQ 7 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 80, "eq7_range", "EQ 7 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },
    { 81, "eq8_on", "EQ 8 On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 82, "eq8_type", "EQ 8 Type", 'c', 0, 0, 0, '-', 0, 4, "High Cut", "eqType", 1 },
    { 83, "eq8_chan", "EQ 8 Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 1 },
    { 84, "eq8_freq", "EQ 8 Freq", 'f', 20, 20000, 0, 'g', 0, 20000, "20.00 kHz", "frequency", 1 },
    { 85, "eq8_gain", "EQ 8 Gain", 'f', -18, 18, 0.01f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 86, "eq8_q", "EQ 8 Q", 'f', 0.1f, 18, 0, 'c', 1, 0.71f, "0.71", "twoDecimal", 1 },
    { 87, "eq8_dyn", "EQ 8 Dynamic", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 88, "eq8_thresh", "EQ 8 Dyn Threshold", 'f', -70, 0, 0.1f, 'l', 0, -30, "-30.0 dB", "decibel", 2 },
    { 89, "eq8_range", "EQ 8 Dyn Range", 'f', -12, 12, 0.1f, 'l', 0, -4, "-4.0 dB", "decibel", 2 },

    { 90, "dyn_xover1", "Dyn Crossover 1", 'f', 40, 2000, 0, 'g', 0, 150, "150 Hz", "frequency", 1 },
    { 91, "dyn_xover2", "Dyn Crossover 2", 'f', 500, 16000, 0, 'g', 0, 4000, "4.00 kHz", "frequency", 1 },
    { 92, "dyn_knee", "Dyn Knee", 'f', 0, 24, 0.1f, 'l', 0, 6, "6.0 dB", "decibel", 1 },
    { 93, "dyn_mix", "Dyn Mix", 'f', 0, 100, 1, 'l', 0, 100, "100 %", "percent", 1 },
    { 94, "dyn1_thresh", "Dyn 1 Threshold", 'f', -60, 0, 0.1f, 'l', 0, -18, "-18.0 dB", "decibel", 1 },
    { 95, "dyn1_ratio", "Dyn 1 Ratio", 'f', 1, 20, 0.1f, 'c', 3, 2, "2.0:1", "ratio", 1 },
    { 96, "dyn1_attack", "Dyn 1 Attack", 'f', 0.1f, 200, 0.1f, 'c', 15, 20, "20 ms", "millisecond", 1 },
    { 97, "dyn1_release", "Dyn 1 Release", 'f', 10, 2000, 1, 'c', 200, 150, "150 ms", "millisecond", 1 },
    { 98, "dyn1_gain", "Dyn 1 Makeup", 'f', -12, 12, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 99, "dyn2_thresh", "Dyn 2 Threshold", 'f', -60, 0, 0.1f, 'l', 0, -18, "-18.0 dB", "decibel", 1 },
    { 100, "dyn2_ratio", "Dyn 2 Ratio", 'f', 1, 20, 0.1f, 'c', 3, 2, "2.0:1", "ratio", 1 },
    { 101, "dyn2_attack", "Dyn 2 Attack", 'f', 0.1f, 200, 0.1f, 'c', 15, 20, "20 ms", "millisecond", 1 },
    { 102, "dyn2_release", "Dyn 2 Release", 'f', 10, 2000, 1, 'c', 200, 150, "150 ms", "millisecond", 1 },
    { 103, "dyn2_gain", "Dyn 2 Makeup", 'f', -12, 12, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 104, "dyn3_thresh", "Dyn 3 Threshold", 'f', -60, 0, 0.1f, 'l', 0, -18, "-18.0 dB", "decibel", 1 },
    { 105, "dyn3_ratio", "Dyn 3 Ratio", 'f', 1, 20, 0.1f, 'c', 3, 2, "2.0:1", "ratio", 1 },
    { 106, "dyn3_attack", "Dyn 3 Attack", 'f', 0.1f, 200, 0.1f, 'c', 15, 20, "20 ms", "millisecond", 1 },
    { 107, "dyn3_release", "Dyn 3 Release", 'f', 10, 2000, 1, 'c', 200, 150, "150 ms", "millisecond", 1 },
    { 108, "dyn3_gain", "Dyn 3 Makeup", 'f', -12, 12, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },

    { 109, "exc_xover1", "Exc Crossover 1", 'f', 40, 2000, 0, 'g', 0, 200, "200 Hz", "frequency", 1 },
    { 110, "exc_xover2", "Exc Crossover 2", 'f', 500, 16000, 0, 'g', 0, 5000, "5.00 kHz", "frequency", 1 },
    { 111, "exc_mix", "Exc Mix", 'f', 0, 100, 1, 'l', 0, 100, "100 %", "percent", 1 },
    { 112, "exc1_amount", "Exc 1 Amount", 'f', 0, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 113, "exc1_mode", "Exc 1 Mode", 'c', 0, 0, 0, '-', 0, 1, "Tube", "exciterMode", 1 },
    { 114, "exc2_amount", "Exc 2 Amount", 'f', 0, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 115, "exc2_mode", "Exc 2 Mode", 'c', 0, 0, 0, '-', 0, 2, "Tape", "exciterMode", 1 },
    { 116, "exc3_amount", "Exc 3 Amount", 'f', 0, 100, 0.1f, 'l', 0, 20, "20 %", "percent", 1 },
    { 117, "exc3_mode", "Exc 3 Mode", 'c', 0, 0, 0, '-', 0, 0, "Warm", "exciterMode", 1 },

    { 118, "img_xover1", "Img Crossover 1", 'f', 40, 2000, 0, 'g', 0, 200, "200 Hz", "frequency", 1 },
    { 119, "img_xover2", "Img Crossover 2", 'f', 500, 16000, 0, 'g', 0, 5000, "5.00 kHz", "frequency", 1 },
    { 120, "img1_width", "Img 1 Width", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 121, "img2_width", "Img 2 Width", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 122, "img3_width", "Img 3 Width", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "percent", 1 },
    { 123, "img_mono_on", "Mono Bass On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 124, "img_mono_freq", "Mono Bass Freq", 'f', 40, 400, 0, 'g', 0, 120, "120 Hz", "frequency", 1 },

    { 125, "max_threshold", "Max Threshold", 'f', -24, 0, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 1 },
    { 126, "max_ceiling", "Max Ceiling", 'f', -6, 0, 0.01f, 'l', 0, -1, "-1.0 dB", "decibel", 1 },
    { 127, "max_release", "Max Release", 'f', 1, 1000, 0.1f, 'c', 100, 100, "100 ms", "millisecond", 1 },
    { 128, "max_mode", "Max Mode", 'c', 0, 0, 0, '-', 0, 0, "Clean", "maximizerMode", 1 },
    { 129, "max_truepeak", "True Peak", 'b', 0, 0, 0, '-', 0, 1, "On", "", 1 },
    { 130, "dither_on", "Dither On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 1 },
    { 131, "dither_bits", "Dither Bits", 'c', 0, 0, 0, '-', 0, 0, "16 bit", "ditherBits", 1 },
    { 132, "dither_shape", "Dither Shape", 'c', 0, 0, 0, '-', 0, 0, "Flat (TPDF)", "ditherShape", 2 },

    { 133, "le_chan", "Low End Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
    { 134, "dyn_chan", "Dyn Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
    { 135, "exc_chan", "Exc Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
    { 136, "clip_chan", "Clip Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
    { 137, "max_link", "Max Stereo Link", 'f', 0, 100, 1, 'l', 0, 100, "100 %", "percent", 2 },
    { 138, "max_quality", "Max True Peak Quality", 'c', 0, 0, 0, '-', 0, 0, "4x", "truePeakQuality", 2 },

    { 139, "match_on", "Match EQ On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 140, "match_amount", "Match Amount", 'f', 0, 100, 1, 'l', 0, 70, "70 %", "percent", 2 },
    { 141, "match_smooth", "Match Smoothing", 'f', 0, 100, 1, 'l', 0, 50, "50 %", "percent", 2 },
    { 142, "match_chan", "Match Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },

    { 143, "res_on", "Resonance On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 144, "res_amount", "Resonance Amount", 'f', 0, 100, 0.1f, 'l', 0, 50, "50 %", "percent", 2 },
    { 145, "res_sens", "Resonance Sensitivity", 'f', 0, 100, 0.1f, 'l', 0, 50, "50 %", "percent", 2 },
    { 146, "res_focus", "Resonance Focus", 'f', 0, 100, 0.1f, 'l', 0, 50, "50 %", "percent", 2 },
    { 147, "res_speed", "Resonance Speed", 'f', 0, 100, 0.1f, 'l', 0, 50, "50 %", "percent", 2 },
    { 148, "res_lo", "Resonance From", 'f', 20, 20000, 0, 'g', 0, 200, "200 Hz", "frequency", 2 },
    { 149, "res_hi", "Resonance To", 'f', 20, 20000, 0, 'g', 0, 12000, "12.00 kHz", "frequency", 2 },
    { 150, "res_chan", "Resonance Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },

    { 151, "tr_on", "Transients On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 152, "tr_xover1", "Transients Crossover 1", 'f', 40, 2000, 0, 'g', 0, 150, "150 Hz", "frequency", 2 },
    { 153, "tr_xover2", "Transients Crossover 2", 'f', 500, 16000, 0, 'g', 0, 4000, "4.00 kHz", "frequency", 2 },
    { 154, "tr_chan", "Transients Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
    { 155, "tr1_attack", "Transients 1 Attack", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },
    { 156, "tr1_sustain", "Transients 1 Sustain", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },
    { 157, "tr2_attack", "Transients 2 Attack", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },
    { 158, "tr2_sustain", "Transients 2 Sustain", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },
    { 159, "tr3_attack", "Transients 3 Attack", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },
    { 160, "tr3_sustain", "Transients 3 Sustain", 'f', -100, 100, 0.1f, 'l', 0, 0, "0 %", "signedPercent", 2 },

    { 161, "tape_on", "Tape On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 162, "tape_drive", "Tape Drive", 'f', 0, 100, 0.1f, 'l', 0, 30, "30 %", "percent", 2 },
    { 163, "tape_speed", "Tape Speed", 'c', 0, 0, 0, '-', 0, 1, "15 ips", "tapeSpeed", 2 },
    { 164, "tape_bump", "Tape Low Bump", 'f', 0, 100, 0.1f, 'l', 0, 40, "40 %", "percent", 2 },
    { 165, "tape_high", "Tape High Softening", 'f', 0, 100, 0.1f, 'l', 0, 40, "40 %", "percent", 2 },
    { 166, "tape_mix", "Tape Mix", 'f', 0, 100, 1, 'l', 0, 100, "100 %", "percent", 2 },
    { 167, "tape_chan", "Tape Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },

    { 168, "vc_on", "Vintage Comp On", 'b', 0, 0, 0, '-', 0, 0, "Off", "", 2 },
    { 169, "vc_mode", "Vintage Comp Model", 'c', 0, 0, 0, '-', 0, 0, "Glue", "vintageModel", 2 },
    { 170, "vc_thresh", "Vintage Comp Threshold", 'f', -50, 0, 0.1f, 'l', 0, -18, "-18.0 dB", "decibel", 2 },
    { 171, "vc_ratio", "Vintage Comp Ratio", 'f', 1.2f, 10, 0.1f, 'c', 3, 2, "2.0:1", "ratio", 2 },
    { 172, "vc_attack", "Vintage Comp Attack", 'f', 0.3f, 100, 0.1f, 'c', 10, 10, "10 ms", "millisecond", 2 },
    { 173, "vc_release", "Vintage Comp Release", 'f', 50, 2000, 1, 'c', 300, 300, "300 ms", "millisecond", 2 },
    { 174, "vc_makeup", "Vintage Comp Makeup", 'f', -6, 12, 0.1f, 'l', 0, 0, "0.0 dB", "decibel", 2 },
    { 175, "vc_mix", "Vintage Comp Mix", 'f', 0, 100, 1, 'l', 0, 100, "100 %", "percent", 2 },
    { 176, "vc_hpf", "Vintage Comp Sidechain HP", 'f', 20, 300, 0, 'g', 0, 90, "90 Hz", "frequency", 2 },
    { 177, "vc_chan", "Vintage Comp Channel", 'c', 0, 0, 0, '-', 0, 0, "Stereo", "channel", 2 },
};

// The choice lists, item by item.
struct ChoiceList
{
    // Key that Row::list refers to. Names are distinct, and one list can serve many rows:
    // "channel" is used by 17 of them, so renaming it or changing its items affects the EQ bands
    // and nine further modules at once.
    const char* name;
    // The order is the index, so it is part of the contract and need not look sorted: in
    // "ditherBits" index 1 is "24 bit" and index 2 is "20 bit". Putting an item in the middle
    // would give later indices a new meaning, including defaults in the rows and plain values set
    // by tests. Lists differ in length, from two to six items.
    std::vector<const char*> items;
};

// Other tests rely on these indices: the chain test sets "clip_chan" to 2 for "Side" and loops
// "max_mode" from 0 to 5 to reach all six modes. Even an item added at the end has an effect where
// a choice is normalised as index / (count - 1), as JUCE does: "Loud" is 2 / 5 = 0.4 now and would
// become 2 / 6, about 0.33, with a seventh mode.
inline const ChoiceList choiceLists[] = {
    { "eqType", { "Bell", "Low Shelf", "High Shelf", "Low Cut", "High Cut", "Notch" } },
    { "channel", { "Stereo", "Mid", "Side" } },
    { "exciterMode", { "Warm", "Tube", "Tape", "Retro" } },
    { "maximizerMode", { "Clean", "Punch", "Loud", "Transparent", "Smooth", "Aggressive" } },
    { "ditherBits", { "16 bit", "24 bit", "20 bit" } },
    { "ditherShape", { "Flat (TPDF)", "Noise shaped" } },
    { "truePeakQuality", { "4x", "8x", "16x" } },
    { "tapeSpeed", { "7.5 ips", "15 ips", "30 ips" } },
    { "vintageModel", { "Glue", "Opto", "Vari-Mu" } },
};
} // namespace layoutfixture
