// Writes a merged dictionary package directory from a plain text description, for test fixtures
// and fuzz seeds.
//
//   write_merged_dict DESCRIPTION OUTPUT_DIR
//   write_merged_dict --sample OUTPUT_DIR      (the sample package of testing/mergeddict)
//
// OUTPUT_DIR is created when missing.
//
// The description has one command per line; "#" starts a comment. Sides are A and B: A is the
// language whose code sorts first.
//
//   langs en es                     the pair (required first)
//   variant 25                      package version in the file names (default 25)
//   file _both.bin                  start the file with this suffix of the package name
//   encoding A 1 ë Ë                encoding of a side: 1 or 2 bytes, extra characters
//   builddate 20240101              build date of the encodings that follow
//   words A shared cat dog          a word list: shared, source or target words
//   translates A cat=gato:8 dog=perro   source word = target word of the other side[:cost]
//   translit B niño=ninyo           transliterations of target words
//   decoder_options B TEXT          the rest of the line is the payload
//   lm B TEXT                       a language model payload
//   prebuilt KIND TEXT              a prebuilt model segment of that kind number
//   fixture_decoder_options B       the phrase-decoder fixture's Spanish-to-English options
//   fixture_lm A                    the phrase-decoder fixture's English bigram model (version 1.1)
//   fixture_reorder_model B         the word-reordering fixture model of that side
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "absl/strings/numbers.h"
#include "absl/strings/str_split.h"
#include "absl/strings/strip.h"
#include "testing/mergeddict/merged_dict_writer.h"
#include "testing/lumo/reorder_model_fixture.h"
#include "testing/mergeddict/sample_dictionary.h"
#include "testing/phrase_decoder/phrase_decoder_fixture.h"
#include "translating/native_app/dictionary/merged_dict_format.h"

namespace {

namespace md = translating::native_app::mergeddict;
using testing_mergeddict::MergedDictWriter;

struct Error {
  int line;
  std::string message;
};

bool ParseSide(const std::string& text, int* side) {
  if (text == "A" || text == "B") {
    *side = text == "A" ? testing_mergeddict::kSideA : testing_mergeddict::kSideB;
    return true;
  }
  return false;
}

std::vector<char32_t> CodePoints(const std::string& utf8) {
  std::vector<char32_t> result;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = utf8[i];
    const int length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (int k = 1; k < length && i + k < utf8.size(); ++k) c = c << 6 | (utf8[i + k] & 0x3F);
    result.push_back(c);
    i += length;
  }
  return result;
}

// Runs the description; returns false with `error` set on the first bad line.
bool Describe(std::istream& in, std::map<std::string, std::string>* files, Error* error) {
  std::unique_ptr<MergedDictWriter> writer;
  std::string variant = "25";
  std::string lang1, lang2;
  uint32_t build_date = 20240101;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text(absl::StripAsciiWhitespace(line.substr(0, line.find('#'))));
    if (text.empty()) continue;
    std::vector<std::string> args = absl::StrSplit(text, ' ', absl::SkipEmpty());
    const std::string& command = args[0];
    auto fail = [&](const std::string& message) {
      *error = {number, message};
      return false;
    };
    // The text after the first `n` words of the line.
    auto rest_after = [&](size_t n) {
      size_t position = 0;
      for (size_t i = 0; i < n && position != std::string::npos; ++i) {
        position = text.find(' ', text.find_first_not_of(' ', position));
      }
      if (position != std::string::npos) position = text.find_first_not_of(' ', position);
      return position == std::string::npos ? std::string() : text.substr(position);
    };
    int side = 0;
    if (command == "langs" && args.size() == 3) {
      lang1 = args[1], lang2 = args[2];
      writer = std::make_unique<MergedDictWriter>(lang1, lang2, variant);
    } else if (command == "variant" && args.size() == 2) {
      variant = args[1];
      if (writer != nullptr) writer = std::make_unique<MergedDictWriter>(lang1, lang2, variant);
    } else if (writer == nullptr) {
      return fail("\"langs\" must come first");
    } else if (command == "file" && args.size() == 2) {
      writer->StartFile(writer->PackageFileName(args[1]));
    } else if (command == "builddate" && args.size() == 2) {
      if (!absl::SimpleAtoi(args[1], &build_date)) return fail("bad build date");
    } else if (command == "encoding" && args.size() >= 3 && ParseSide(args[1], &side)) {
      testing_mergeddict::EncodingDescription encoding;
      if (!absl::SimpleAtoi(args[2], &encoding.character_size) ||
          (encoding.character_size != 1 && encoding.character_size != 2)) {
        return fail("character size must be 1 or 2");
      }
      for (size_t i = 3; i < args.size(); ++i) {
        for (char32_t c : CodePoints(args[i])) encoding.characters.push_back(c);
      }
      encoding.build_date = build_date;
      writer->AddEncoding(side, encoding);
    } else if (command == "words" && args.size() >= 3 && ParseSide(args[1], &side)) {
      const std::map<std::string, uint16_t> kinds = {{"shared", md::kSegSharedWordsLangA},
                                                     {"source", md::kSegSourceOnlyWordsLangA},
                                                     {"target", md::kSegTargetOnlyWordsLangA}};
      auto kind = kinds.find(args[2]);
      if (kind == kinds.end()) return fail("word lists are shared, source or target");
      writer->AddWordList(kind->second + side,
                          std::vector<std::string>(args.begin() + 3, args.end()));
    } else if (command == "translates" && args.size() >= 2 && ParseSide(args[1], &side)) {
      std::map<uint32_t, uint32_t> codes;
      for (size_t i = 2; i < args.size(); ++i) {
        std::vector<std::string> pair = absl::StrSplit(args[i], absl::MaxSplits('=', 1));
        if (pair.size() != 2) return fail("translations are source=target[:cost]");
        std::vector<std::string> target = absl::StrSplit(pair[1], ':');
        uint32_t cost = 0;
        if (target.size() > 1 && (!absl::SimpleAtoi(target[1], &cost) || cost % 8 != 0)) {
          return fail("a cost is a multiple of 8");
        }
        const uint32_t source_number = writer->WordNumber(side, pair[0]);
        const uint32_t target_number = writer->WordNumber(1 - side, target[0]);
        if (source_number == 0 || target_number == 0) return fail("unknown word in " + args[i]);
        codes[source_number] = testing_mergeddict::TargetCode(target_number, cost);
      }
      writer->AddTranslates(side, codes);
    } else if (command == "translit" && args.size() >= 2 && ParseSide(args[1], &side)) {
      std::map<uint32_t, std::string> texts;
      for (size_t i = 2; i < args.size(); ++i) {
        std::vector<std::string> pair = absl::StrSplit(args[i], absl::MaxSplits('=', 1));
        const uint32_t number = pair.size() == 2 ? writer->WordNumber(side, pair[0]) : 0;
        if (number == 0) return fail("transliterations are word=text of known words");
        texts[number] = pair[1];
      }
      writer->AddTransliteration(side, texts);
    } else if (command == "decoder_options" && args.size() >= 2 && ParseSide(args[1], &side)) {
      writer->AddDecoderOptions(side, rest_after(2));
    } else if (command == "lm" && args.size() >= 2 && ParseSide(args[1], &side)) {
      writer->AddLanguageModel(side, rest_after(2));
    } else if (command == "fixture_decoder_options" && args.size() == 2 &&
               ParseSide(args[1], &side)) {
      writer->AddDecoderOptions(side, testing_phrase_decoder::FixtureOptionsText());
    } else if (command == "fixture_lm" && args.size() == 2 && ParseSide(args[1], &side)) {
      writer->AddLanguageModel(side, testing_phrase_decoder::FixtureLanguageModelImage(), 1, 1);
    } else if (command == "fixture_reorder_model" && args.size() == 2 &&
               ParseSide(args[1], &side)) {
      writer->AddPrebuiltModel(static_cast<uint16_t>(md::kSegReorderModelLangA + side),
                               testing_lumo::ReorderModelImage());
    } else if (command == "prebuilt" && args.size() >= 2) {
      uint32_t kind = 0;
      if (!absl::SimpleAtoi(args[1], &kind) || kind >= md::kNumSegmentTypes) {
        return fail("bad prebuilt kind");
      }
      const uint32_t base = kind & ~1u;
      if (base != md::kSegReorderModelLangA &&
          (base < md::kSegSrcWPMModelLangA || base > md::kSegNMTGraphLangA)) {
        return fail("not a prebuilt model kind");
      }
      writer->AddPrebuiltModel(static_cast<uint16_t>(kind), rest_after(2));
    } else {
      return fail("unknown or malformed command: " + command);
    }
  }
  if (writer == nullptr) {
    *error = {0, "empty description"};
    return false;
  }
  *files = writer->Finish();
  return true;
}

bool WriteFiles(const std::string& dir, const std::map<std::string, std::string>& files) {
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  for (const auto& [name, bytes] : files) {
    const std::string path = dir + "/" + name;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
      std::cerr << "cannot write " << path << "\n";
      return false;
    }
    std::cout << path << " " << bytes.size() << " bytes\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: write_merged_dict DESCRIPTION|--sample OUTPUT_DIR\n";
    return 2;
  }
  const std::string input = argv[1];
  std::map<std::string, std::string> files;
  if (input == "--sample") {
    files = testing_mergeddict::WriteSampleDictionary();
  } else {
    std::ifstream in(input);
    if (!in) {
      std::cerr << "cannot read " << input << "\n";
      return 1;
    }
    Error error;
    if (!Describe(in, &files, &error)) {
      std::cerr << input << ":" << error.line << ": " << error.message << "\n";
      return 1;
    }
  }
  return WriteFiles(argv[2], files) ? 0 : 1;
}
