/*
 * Tests OfflineLMApproxMap on images built by the test writer. The tests cover backoff and exact
 * lookups on a three-order model, float decoding, refused window lengths, codes beyond a
 * quantizer's range, and container placement after padded metadata. They also cover each check
 * that refuses a broken image, truncated and null images, the fingerprint name, and concurrent
 * lookups. Most tests open an image through Open, which keeps the image copy alive alongside the
 * model that reads it in place.
 */
#include "nlp/prodlm/internal/offline_lm_approx_map.h"

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "absl/base/log_severity.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "nlp/prodlm/internal/prod_lm_metadata.pb.h"
#include "testing/approx_map/approx_map_writer.h"
#include "testing/scoped_log_collector.h"

namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing_approx_map::AlignedImage;
using ::testing_approx_map::ImageWriter;
using ::testing_approx_map::NGramModelSpec;

// kX and kZ appear in no stored n-gram, so windows containing them back off or miss.
constexpr uint32_t kA = 101, kB = 102, kC = 103, kX = 104, kZ = 105;

// (c), (b c) and (a b c) with codes 10, 51 and 200.
NGramModelSpec AbcModel() {
  NGramModelSpec spec;
  spec.max_order = 3;
  spec.ngrams = {{{kC}, 10}, {{kB, kC}, 51}, {{kA, kB, kC}, 200}};
  return spec;
}

// The image is declared before the model, so members are destroyed in reverse order and the model
// goes first, never outliving the bytes it reads.
struct Model {
  std::unique_ptr<AlignedImage> image;
  std::unique_ptr<OfflineLMApproxMap> lm;
  bool ok = false;
  uint64_t bytes_read = 0;
};

Model Open(const std::string& bytes, int padding_factor) {
  Model m;
  // The model is given m.image's storage rather than `bytes`, so the image lives as long as the
  // returned Model.
  m.image = std::make_unique<AlignedImage>(bytes);
  m.lm = std::make_unique<OfflineLMApproxMap>(const_cast<char*>(m.image->data()),
                                              m.image->size(), padding_factor, &m.ok,
                                              &m.bytes_read);
  return m;
}

// The model's header with `metadata`, followed by a valid container of AbcModel().
std::string WithMetadata(const std::string& metadata, int32_t order_word, int p) {
  NGramModelSpec spec = AbcModel();
  spec.padding_factor = p;
  spec.metadata = metadata;
  // The order word is written separately from the metadata, which lets a test make the two
  // disagree.
  spec.order_word = order_word;
  return testing_approx_map::NGramModelImage(spec);
}

ProdLMMetaData ValidMetadata() {
  ProdLMMetaData metadata;
  EXPECT_TRUE(metadata.ParseFromString(
      testing_approx_map::LMMetadataBytes(3, {8, 8, 8}, {10, 10, 10}, "Thumbprint")));
  return metadata;
}

TEST(OfflineLMApproxMapTest, BackoffFindsTheLongestStoredSuffix) {
  // Every case runs with exact and approximate tables and with padding factors 1 and 8, and a
  // valid image must be consumed to its last byte.
  for (bool exact : {true, false}) {
    for (int p : {1, 8}) {
      NGramModelSpec spec = AbcModel();
      spec.padding_factor = p;
      spec.exact_tables = exact;
      const std::string bytes = testing_approx_map::NGramModelImage(spec);
      Model m = Open(bytes, p);
      ASSERT_TRUE(m.ok) << "p " << p;
      EXPECT_EQ(m.bytes_read, bytes.size());
      struct Case {
        std::vector<uint32_t> ids;
        bool found;
        int order;
        uint64_t value;
      };
      // (a b c) matches in full at order 3. (x b c) backs off to (b c) at order 2. (a b z) ends in
      // an unstored word, so nothing matches and the order is 0. (c) alone matches at order 1.
      for (const Case& c : std::vector<Case>{{{kA, kB, kC}, true, 3, 200},
                                             {{kX, kB, kC}, true, 2, 51},
                                             {{kA, kB, kZ}, false, 0, 0},
                                             {{kC}, true, 1, 10}}) {
        int order = -1;
        uint64_t value = 0;
        EXPECT_EQ(m.lm->LookupWithBackoff(c.ids.data(), static_cast<int>(c.ids.size()), &order,
                                          &value),
                  c.found);
        EXPECT_EQ(order, c.order) << "window ending " << c.ids.back();
        if (c.found) {
        EXPECT_EQ(value, c.value);
      }
      }
      const uint32_t abc[] = {kA, kB, kC};
      const uint32_t xbc[] = {kX, kB, kC};
      uint64_t value = 0;
      EXPECT_TRUE(m.lm->Lookup(abc, 3, &value));
      EXPECT_EQ(value, 200u);
      // An exact lookup does not back off: (x b c) misses, while the suffix starting at b finds
      // 51.
      EXPECT_FALSE(m.lm->Lookup(xbc, 3, &value));
      EXPECT_TRUE(m.lm->Lookup(xbc + 1, 2, &value));
      EXPECT_EQ(value, 51u);
    }
  }
}

TEST(OfflineLMApproxMapTest, FloatLookupsDecodeWithTheQuantizerOfTheMatchedOrder) {
  Model m = Open(testing_approx_map::NGramModelImage(AbcModel()), 8);
  ASSERT_TRUE(m.ok);
  const uint32_t xbc[] = {kX, kB, kC};
  int order = 0;
  float value = 0;
  ASSERT_TRUE(m.lm->LookupWithBackoff(xbc, 3, &order, &value));
  EXPECT_EQ(order, 2);
  // Code 51 decoded by order 2's quantizer is expected to be 2.0, both through backoff and through
  // the exact lookup of the suffix.
  EXPECT_NEAR(value, 2.0f, 1e-6);
  ASSERT_TRUE(m.lm->Lookup(xbc + 1, 2, &value));
  EXPECT_NEAR(value, 2.0f, 1e-6);
  const uint32_t abz[] = {kA, kB, kZ};
  order = -1;
  EXPECT_FALSE(m.lm->LookupWithBackoff(abz, 3, &order, &value));
  EXPECT_EQ(order, 0);
}

TEST(OfflineLMApproxMapTest, WindowsLongerThanTheOrderOrEmptyAreMisses) {
  Model m = Open(testing_approx_map::NGramModelImage(AbcModel()), 8);
  ASSERT_TRUE(m.ok);
  const uint32_t ids[] = {kA, kA, kB, kC};
  // 4 exceeds the maximum order of 3, 0 is an empty window, and -1 becomes a large unsigned value.
  // All three must fail without writing the order or the value.
  for (int n : {4, 0, -1}) {
    int order = 77;
    uint64_t value = 5;
    float decoded = 5;
    EXPECT_FALSE(m.lm->LookupWithBackoff(ids, n, &order, &value));
    EXPECT_FALSE(m.lm->LookupWithBackoff(ids, n, &order, &decoded));
    EXPECT_FALSE(m.lm->Lookup(ids, n, &value));
    EXPECT_EQ(order, 77) << n;
    EXPECT_EQ(value, 5u);
  }
}

TEST(OfflineLMApproxMapTest, CodeAboveTheLargestCodeIsAMiss) {
  NGramModelSpec spec = AbcModel();
  spec.nbits = {8, 2, 8};  // order 2 codes stop at 3; (b c) stores 51
  Model m = Open(testing_approx_map::NGramModelImage(spec), 8);
  ASSERT_TRUE(m.ok);
  const uint32_t bc[] = {kB, kC};
  float value = 0;
  int order = 0;
  // The raw code 51 is found, but both float lookups reject it as above order 2's largest code.
  EXPECT_FALSE(m.lm->LookupWithBackoff(bc, 2, &order, &value));
  EXPECT_FALSE(m.lm->Lookup(bc, 2, &value));
  uint64_t raw = 0;
  EXPECT_TRUE(m.lm->Lookup(bc, 2, &raw));
}

TEST(OfflineLMApproxMapTest, MetadataPaddingPlacesTheContainer) {
  // field10 is emptied to measure the base size, then filled with 'x' to reach each exact metadata
  // size.
  ProdLMMetaData metadata = ValidMetadata();
  metadata.set_field10("");
  const size_t base = metadata.ByteSizeLong();
  struct Case {
    size_t metadata_size;
    int p;
    size_t container;
  };
  // 101 + 28 = 129 is padded to 136 with factor 8 and stays 129 with factor 1; 100 + 28 = 128 is
  // already a multiple of 8.
  for (const Case& c : std::vector<Case>{{101, 8, 136}, {101, 1, 129}, {100, 8, 128}}) {
    metadata.set_field10(std::string(c.metadata_size - base, 'x'));
    const std::string bytes = metadata.SerializeAsString();
    ASSERT_EQ(bytes.size(), c.metadata_size);
    ImageWriter header(c.p);
    // Only the header is written, so its length is the offset where the container must begin.
    WriteLMHeader(bytes, 3, &header);
    EXPECT_EQ(header.bytes().size(), c.container);
    Model m = Open(WithMetadata(bytes, 3, c.p), c.p);
    EXPECT_TRUE(m.ok) << c.metadata_size << " p " << c.p;
  }
}

TEST(OfflineLMApproxMapTest, BrokenImagesFailWithTheCheckThatRefusedThem) {
  ProdLMMetaData tagged = ValidMetadata();
  tagged.add_tagged_model_id(1);
  ProdLMMetaData counts = ValidMetadata();
  counts.set_valuetype(ProdLMMetaData::Count);
  ProdLMMetaData two_nbits = ValidMetadata();
  two_nbits.mutable_nbits()->RemoveLast();
  ProdLMMetaData two_maxvalues = ValidMetadata();
  two_maxvalues.mutable_maxvalue()->RemoveLast();
  ProdLMMetaData negative = ValidMetadata();
  negative.set_maxvalue(1, -1);
  ProdLMMetaData not_a_number = ValidMetadata();
  not_a_number.set_maxvalue(1, std::nanf(""));
  ProdLMMetaData zero_bits = ValidMetadata();
  zero_bits.set_nbits(2, 0);
  ProdLMMetaData wide = ValidMetadata();
  wide.set_nbits(0, 33);
  struct Case {
    std::string bytes;
    const char* check;
  };
  const std::string valid = testing_approx_map::NGramModelImage(AbcModel());
  std::string wrong_code = valid;
  wrong_code[7] = '1';
  std::string wrong_subtype = valid;
  // Byte 8 is the low byte of the little-endian subtype; setting it to 1 gives 0x0000000100000001,
  // which is 4294967297 as the expected message shows.
  wrong_subtype[8] = 1;
  std::string huge_metadata = valid;
  // Bytes 16 to 23 hold the metadata size. All 0xFF exceeds any image and is refused before
  // anything is read.
  huge_metadata.replace(16, 8, std::string(8, '\xFF'));
  const std::string metadata = ValidMetadata().SerializeAsString();
  ImageWriter header(8);
  WriteLMHeader(metadata, 3, &header);
  std::string broken_container = valid;
  // Changing the container's first byte leaves the header valid, so only the map fails to open.
  broken_container[header.bytes().size()] = 'X';
  const Case cases[] = {
      {wrong_code, "code == kApproxMapLMFileCode LM file does not contain correct implementation."},
      {wrong_subtype, "subtype_code == kDefaultSubTypeCode subtype code error: 4294967297"},
      {huge_metadata, "reader->ReadToString(&metadata_string, metadata_size)"},
      {WithMetadata("\x08\x03", 3, 8), "metadata_.ParseFromString(metadata_string)"},
      {WithMetadata(metadata, 4, 8), "max_order_ == metadata_.maxorder()"},
      {WithMetadata(tagged.SerializeAsString(), 3, 8),
       "metadata_.tagged_model_id_size() == 0 Offline lm should not be tagged model."},
      {WithMetadata(counts.SerializeAsString(), 3, 8),
       "metadata_.valuetype() == ProdLMMetaData::Quantized"},
      {WithMetadata(two_nbits.SerializeAsString(), 3, 8), "metadata_.nbits_size() == max_order_"},
      {WithMetadata(two_maxvalues.SerializeAsString(), 3, 8),
       "metadata_.maxvalue_size() == max_order_"},
      {WithMetadata(negative.SerializeAsString(), 3, 8), "max >= 0.0"},
      {WithMetadata(not_a_number.SerializeAsString(), 3, 8), "max >= 0.0"},
      {WithMetadata(zero_bits.SerializeAsString(), 3, 8), "nbits > 0"},
      {WithMetadata(wide.SerializeAsString(), 3, 8), "nbits <= 32"},
      {broken_container, "map_"},
      {"", "reader->Read(&code, sizeof(code))"},
  };
  // For every case the refusing check must appear in the ERROR log, and the model must then behave
  // as empty: lookups false, an empty fingerprint name and maxorder 0.
  for (const Case& c : cases) {
    testing_util::ScopedLogCollector log;
    Model m = Open(c.bytes, 8);
    EXPECT_FALSE(m.ok) << c.check;
    EXPECT_THAT(log.texts(absl::LogSeverity::kError),
                Contains(HasSubstr(std::string("Check failed: ") + c.check)));
    const uint32_t c_only[] = {kC};
    uint64_t value = 0;
    int order = 0;
    EXPECT_FALSE(m.lm->LookupWithBackoff(c_only, 1, &order, &value)) << c.check;
    EXPECT_EQ(m.lm->GetVocabFingerprintingName(), "");
    EXPECT_EQ(m.lm->metadata().maxorder(), 0);
  }
}

TEST(OfflineLMApproxMapTest, EveryTruncationFails) {
  for (int p : {1, 8}) {
    NGramModelSpec spec = AbcModel();
    spec.padding_factor = p;
    spec.exact_tables = true;  // a small image: each of its prefixes is opened
    const std::string bytes = testing_approx_map::NGramModelImage(spec);
    // Every proper prefix, including the empty one, must fail and must never report more bytes
    // read than it was given.
    for (size_t size = 0; size < bytes.size(); ++size) {
      Model m = Open(bytes.substr(0, size), p);
      EXPECT_FALSE(m.ok) << "p " << p << " size " << size;
      EXPECT_LE(m.bytes_read, size);
    }
  }
  bool ok = true;
  uint64_t bytes_read = 9;
  // A null image with a nonzero size reads as empty, so it fails with zero bytes read and
  // overwrites the preset outputs.
  OfflineLMApproxMap null_image(nullptr, 100, 8, &ok, &bytes_read);
  EXPECT_FALSE(ok);
  EXPECT_EQ(bytes_read, 0u);
  const std::string valid = testing_approx_map::NGramModelImage(AbcModel());
  // Padding factor 0 is refused before any byte is read.
  EXPECT_FALSE(Open(valid, 0).ok);
}

TEST(OfflineLMApproxMapTest, FingerprintName) {
  NGramModelSpec spec = AbcModel();
  EXPECT_EQ(Open(testing_approx_map::NGramModelImage(spec), 8).lm->GetVocabFingerprintingName(),
            "Thumbprint");
  spec.fingerprint_function = "";
  EXPECT_EQ(Open(testing_approx_map::NGramModelImage(spec), 8).lm->GetVocabFingerprintingName(),
            "");
  ProdLMMetaData garbled = ValidMetadata();
  // A fingerprint_vocabinfo that does not parse still loads; only the name lookup logs and returns
  // "", while the rest of the metadata is kept.
  garbled.set_fingerprint_vocabinfo("\x42\x7F");
  testing_util::ScopedLogCollector log;
  Model m = Open(WithMetadata(garbled.SerializeAsString(), 3, 8), 8);
  ASSERT_TRUE(m.ok);
  EXPECT_EQ(m.lm->GetVocabFingerprintingName(), "");
  EXPECT_THAT(log.texts(absl::LogSeverity::kError),
              Contains(HasSubstr("Failed to parse spec string: ")));
  EXPECT_EQ(m.lm->metadata().maxorder(), 3);
}

TEST(OfflineLMApproxMapTest, ThreadsShareOneModel) {
  Model m = Open(testing_approx_map::NGramModelImage(AbcModel()), 8);
  ASSERT_TRUE(m.ok);
  std::vector<int> orders(4, -1);
  std::vector<float> values(4, 0);
  std::vector<std::thread> threads;
  // Four threads share one const model; each writes only its own slot, and all must find the
  // order-2 match.
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      const uint32_t xbc[] = {kX, kB, kC};
      for (int i = 0; i < 1000; ++i) {
        m.lm->LookupWithBackoff(xbc, 3, &orders[t], &values[t]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 4; ++t) {
    EXPECT_EQ(orders[t], 2);
    EXPECT_NEAR(values[t], 2.0f, 1e-6);
  }
}

}  // namespace
