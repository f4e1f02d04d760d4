/*
 * Checks the order in which the processor runs its ten movable modules, held packed in one 64-bit
 * word. The first tests work on the word and its decoded list alone: they read the default, then
 * move single modules or set whole lists, and look at what was stored. The last two render audio
 * with the tape and the vintage compressor swapped, since a stored order proves nothing until
 * processing follows it.
 */
#include "support/ProcessorHarness.h"

using kaldra::KaldraMasterProcessor;
using List = KaldraMasterProcessor::ModuleList;

TEST (ModuleOrder, DefaultWordAndDecode)
{
    KaldraMasterProcessor p;
    // Four bits per slot, the first module in the lowest: read from the right, the hex digits 0 7
    // 8 1 9 2 B A 3 4 are the list expected below.
    EXPECT_EQ (p.moduleOrder.load(), (juce::uint64) 0x43AB291870ull);
    EXPECT_EQ (p.getModuleOrder(), (List { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 }));
}

TEST (ModuleOrder, MovesTable)
{
    const struct
    {
        int type;
        int direction;
        List expected;
    } cases[] = {
        { 0, -1, { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 } }, // first cannot go earlier
        { 4, +1, { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 } }, // last cannot go later
        { 7, -1, { 7, 0, 8, 1, 9, 2, 11, 10, 3, 4 } },
        { 0, +1, { 7, 0, 8, 1, 9, 2, 11, 10, 3, 4 } },
        { 5, +1, { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 } }, // clipper is fixed
        { 6, -1, { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 } }, // limiter is fixed
        { 12, -1, { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 } },
        { 3, 0, { 0, 7, 8, 1, 9, 2, 11, 10, 4, 3 } }, // direction 0 counts as later
    };
    for (auto& c : cases)
    {
        // A new processor per case, so each single move starts from the default order and cases
        // cannot build on one another.
        KaldraMasterProcessor p;
        p.moveModule (c.type, c.direction);
        EXPECT_EQ (p.getModuleOrder(), c.expected) << "type " << c.type << " dir " << c.direction;
    }
}

TEST (ModuleOrder, InvalidOrdersAreIgnored)
{
    // In turn: 0 twice with 7 missing, the fixed types 5 and 6 in a slot, and types below and
    // above the valid range.
    const List invalid[] = {
        { 0, 0, 8, 1, 9, 2, 11, 10, 3, 4 },
        { 5, 7, 8, 1, 9, 2, 11, 10, 3, 4 },
        { 0, 7, 8, 1, 9, 2, 11, 10, 3, 6 },
        { -1, 7, 8, 1, 9, 2, 11, 10, 3, 4 },
        { 12, 7, 8, 1, 9, 2, 11, 10, 3, 4 },
    };
    for (auto& order : invalid)
    {
        KaldraMasterProcessor p;
        p.setModuleOrder (order);
        EXPECT_EQ (p.moduleOrder.load(), (juce::uint64) 0x43AB291870ull);
    }
}

TEST (ModuleOrder, AnyPermutationIsStoredAndRandomMovesKeepTheInvariant)
{
    KaldraMasterProcessor p;
    List movable { 0, 1, 2, 3, 4, 7, 8, 9, 10, 11 };
    juce::Random rng (3);
    for (int round = 0; round < 50; ++round)
    {
        // Shuffle by swapping slot i with a random slot from 0 to i, so the list stays a
        // permutation of the same ten types.
        for (int i = 9; i > 0; --i)
            std::swap (movable[(size_t) i], movable[(size_t) rng.nextInt (i + 1)]);
        p.setModuleOrder (movable);
        EXPECT_EQ (p.getModuleOrder(), movable);
    }
    // Types run from -1 to 12, so the fixed modules and invalid numbers are asked to move as well.
    for (int k = 0; k < 500; ++k)
        p.moveModule (rng.nextInt (14) - 1, rng.nextBool() ? 1 : -1);
    // The final order depends on the random moves, so only its contents are compared: sorting
    // exposes a lost, doubled or foreign type.
    auto sorted = p.getModuleOrder();
    std::sort (sorted.begin(), sorted.end());
    EXPECT_EQ (sorted, (List { 0, 1, 2, 3, 4, 7, 8, 9, 10, 11 }));
}

TEST (ModuleOrder, ReorderChangesTheSound)
{
    // Saturation before or after a compressor gives a different result.
    using namespace kaldra::test;
    const double rate = 48000.0;
    auto run = [&] (bool tapeFirst) {
        KaldraMasterProcessor p;
        makeTransparent (p);
        setPlain (p, "tape_on", 1.0f);
        setPlain (p, "tape_drive", 80.0f);
        setPlain (p, "vc_on", 1.0f);
        setPlain (p, "vc_thresh", -30.0f);
        setPlain (p, "vc_makeup", 12.0f);
        List order { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 };
        if (tapeFirst)
            order = { 0, 7, 8, 1, 9, 2, 10, 11, 3, 4 }; // tape before the vintage compressor
        p.setModuleOrder (order);
        p.prepareToPlay (rate, 512);
        return render (p, makeProgramme (24000, rate, 1, 0.5f), 512);
    };
    const auto a = run (false);
    const auto b = run (true);
    double diff = 0.0;
    // The first 12000 samples, a quarter of a second, are left out so that the start-up does not
    // count.
    for (int i = 12000; i < 24000; ++i)
        diff += std::abs (a.getSample (0, i) - b.getSample (0, i));
    EXPECT_GT (diff / 12000.0, 1e-4);
}

// The processor keeps the order it last unpacked until the shared word changes: a move made
// between two calls is heard from the next call on, also a move back to an order used before.
TEST (ModuleOrder, AMoveBetweenCallsTakesEffectInTheNextCall)
{
    using namespace kaldra::test;
    const double rate = 48000.0;
    constexpr int block = 64;
    const List compressorFirst { 0, 7, 8, 1, 9, 2, 11, 10, 3, 4 };
    const List tapeFirst { 0, 7, 8, 1, 9, 2, 10, 11, 3, 4 };
    auto make = [&] {
        auto p = std::make_unique<KaldraMasterProcessor>();
        makeTransparent (*p);
        setPlain (*p, "tape_on", 1.0f);
        setPlain (*p, "tape_drive", 80.0f);
        setPlain (*p, "vc_on", 1.0f);
        setPlain (*p, "vc_thresh", -30.0f);
        setPlain (*p, "vc_makeup", 12.0f);
        p->prepareToPlay (rate, block);
        return p;
    };
    auto stays = make(), movesBack = make();
    const auto input = makeProgramme (48000, rate, 2, 0.5f);
    // At 64 samples a block the moves fall at samples 12800 and 25600.
    const int firstMove = 200, moveBack = 400, blocks = input.getNumSamples() / block;

    juce::MidiBuffer midi;
    double diffBeforeMoveBack = 0.0, diffAfterMoveBack = 0.0;
    for (int b = 0; b < blocks; ++b)
    {
        if (b == firstMove)
        {
            stays->setModuleOrder (tapeFirst);
            movesBack->setModuleOrder (tapeFirst);
        }
        if (b == moveBack)
            movesBack->setModuleOrder (compressorFirst);
        // processBlock overwrites its buffer, so each processor needs its own copy of the input.
        juce::AudioBuffer<float> x (2, block), y (2, block);
        for (int ch = 0; ch < 2; ++ch)
        {
            x.copyFrom (ch, 0, input, ch, b * block, block);
            y.copyFrom (ch, 0, input, ch, b * block, block);
        }
        stays->processBlock (x, midi);
        movesBack->processBlock (y, midi);
        for (int i = 0; i < block; ++i)
            (b < moveBack ? diffBeforeMoveBack : diffAfterMoveBack) += std::abs (x.getSample (0, i) - y.getSample (0, i));
    }
    // Both took the first move alike; only the second one sets them apart.
    EXPECT_EQ (diffBeforeMoveBack, 0.0);
    // The move back restores the starting order, so had the first move done nothing, both outputs
    // would still match and this would fail too.
    EXPECT_GT (diffAfterMoveBack / ((blocks - moveBack) * block), 1e-4);
}
