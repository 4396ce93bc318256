#include "files/files.h"

#include <gtest/gtest.h>
#include <cpuid.h>
#include <random>

namespace {

TEST(Random, ReferenceOutputs)
{
    // The first outputs of the reference generator for its default seed 5489
    // and for seed 0.
    random_seed(5489);
    EXPECT_EQ(random_next(), 3499211612u);
    EXPECT_EQ(random_next(), 581869302u);
    EXPECT_EQ(random_next(), 3890346734u);
    random_seed(0);
    EXPECT_EQ(random_next(), 2357136044u);
    EXPECT_EQ(random_next(), 2546248239u);
    EXPECT_EQ(random_next(), 3071714933u);
}

TEST(Random, TenThousandthOutputOfTheDefaultSeed)
{
    // The C++ standard fixes this value for the default-seeded generator.
    random_seed(5489);
    uint32_t value = 0;
    for (int i = 0; i < 10000; i++)
        value = random_next();
    EXPECT_EQ(value, 4123659995u);
}

TEST(Random, AgreesWithStandardGenerator)
{
    for (uint32_t seed : {1u, 42u, 5489u, 0x80000000u, 0xFFFFFFFFu, 123456789u}) {
        random_seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 10000; i++) {
            uint32_t expected = uint32_t(reference());
            uint32_t got = random_next();
            ASSERT_EQ(got, expected) << "seed " << seed << " draw " << i;
        }
    }
}

TEST(Random, ReseedingRepeatsTheSequence)
{
    random_seed(777);
    std::vector<uint32_t> first;
    for (int i = 0; i < 1500; i++)
        first.push_back(random_next());
    random_seed(777);
    for (int i = 0; i < 1500; i++)
        ASSERT_EQ(random_next(), first[size_t(i)]) << i;
    // Reseeding in the middle of a sequence starts it over too.
    random_seed(777);
    for (int i = 0; i < 700; i++)
        random_next();
    random_seed(777);
    EXPECT_EQ(random_next(), first[0]);
}

TEST(Random, UnseededGivesZero)
{
    for (int i = 0; i < 2000; i++)
        ASSERT_EQ(random_next(), 0u) << i;
}

TEST(Random, SecondPassOverTheStateStillMatches)
{
    // Draws 624 and 625 regenerate words 0 and 1 a second time, from words
    // that were themselves regenerated.
    random_seed(2024);
    std::mt19937 reference(2024);
    for (int i = 0; i < 624 * 3 + 5; i++)
        ASSERT_EQ(random_next(), uint32_t(reference())) << i;
}

TEST(ProcessorCheck, MatchesCpuidAndNeverClears)
{
    EXPECT_EQ(mmx_available, 0);
    unsigned eax, ebx, ecx, edx;
    int expected = __get_cpuid(1, &eax, &ebx, &ecx, &edx) && (edx & (1u << 23)) ? 1 : 0;
    cpu_check_mmx();
    EXPECT_EQ(mmx_available, expected);
    // The check only ever sets the flag.
    mmx_available = 1;
    cpu_check_mmx();
    EXPECT_EQ(mmx_available, 1);
}

} // namespace
