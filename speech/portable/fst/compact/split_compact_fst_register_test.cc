// The split-compact FST types are registered by the library itself: this file names them only by
// their type names and reaches them through OpenFst's register.
#include <memory>
#include <sstream>
#include <string>

#include "compat/nlp_fst/openfst.h"
#include "gtest/gtest.h"

namespace {

using nlp_fst::StdArc;

// The two type names reach both builder and reader only through OpenFst's register, filled when
// the library loads.
TEST(SplitCompactFstRegisterTest, ConvertedFilesReadBackThroughTheGenericRead) {
  nlp_fst::VectorFst<StdArc> input;
  input.AddState();
  input.AddState();
  input.SetStart(0);
  input.AddArc(0, StdArc(1, 2, 0.5f, 1));
  input.SetFinal(1, 1.5f);
  for (const std::string type : {"split_compactor_standard_flt16_weight_comp_tropical",
                                 "split_compactor_standard_unweight_comp_tropical"}) {
    // `Convert` finds the builder by type name alone, so a null result means that name has no
    // register entry.
    std::unique_ptr<nlp_fst::Fst<StdArc>> converted(fst::Convert(input, type));
    ASSERT_NE(converted, nullptr) << type;
    EXPECT_EQ(converted->Type(), type);
    std::stringstream file;
    // Written with OpenFst's header, so the generic read below has a type name to look up.
    ASSERT_TRUE(converted->Write(file, nlp_fst::FstWriteOptions("test")));
    std::unique_ptr<nlp_fst::Fst<StdArc>> read(
        nlp_fst::Fst<StdArc>::Read(file, nlp_fst::FstReadOptions("test")));
    ASSERT_NE(read, nullptr) << type;
    EXPECT_EQ(read->Type(), type);
    EXPECT_EQ(read->Start(), 0);
    fst::ArcIterator<nlp_fst::Fst<StdArc>> arcs(*read, 0);
    ASSERT_FALSE(arcs.Done());
    EXPECT_EQ(arcs.Value().olabel, 2);
    EXPECT_EQ(arcs.Value().nextstate, 1);
    // Only "not Zero" is checked: the unweighted type reads the final weight 1.5 back as One, and
    // the half-precision type keeps 1.5.
    EXPECT_NE(read->Final(1), nlp_fst::TropicalWeight::Zero());
  }
}

}  // namespace
