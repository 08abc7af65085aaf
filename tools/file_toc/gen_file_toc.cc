// Writes the C++ source of a table of contents (`FileToc` entries) holding the bytes of data files,
// and the header that declares the table's two functions. Run by the CMake function
// nvo_embedded_files (cmake/embedded_files.cmake); not meant to be run by hand.
//
//   gen_file_toc --name=TABLE --dir=DIR [--prefix=PREFIX] --cc=OUT.cc --h=OUT.h NAME...
//
// Each NAME is a path relative to DIR and becomes an entry of that name, in the order given. The
// source defines `const FileToc* TABLE_create()` and `size_t TABLE_size()`; with --prefix it also
// defines the module initialiser "builtin_file__TABLE", which runs after "mem" and registers the
// table under "/memfile/PREFIX".
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "openssl/md5.h"

namespace {

struct Arguments {
  std::string table;
  std::string dir;
  std::string prefix;
  bool has_prefix = false;
  std::string cc_path;
  std::string h_path;
  std::vector<std::string> names;
};

bool IsIdentifier(const std::string& text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

bool ParseArguments(int argc, char** argv, Arguments* args) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value_of = [&arg](const char* flag, std::string* out) {
      const std::string head = std::string("--") + flag + "=";
      if (arg.compare(0, head.size(), head) != 0) return false;
      *out = arg.substr(head.size());
      return true;
    };
    if (value_of("name", &args->table) || value_of("dir", &args->dir) ||
        value_of("cc", &args->cc_path) || value_of("h", &args->h_path)) {
      continue;
    }
    if (value_of("prefix", &args->prefix)) {
      args->has_prefix = true;
      continue;
    }
    if (arg.compare(0, 2, "--") == 0) {
      std::cerr << "gen_file_toc: unknown flag " << arg << "\n";
      return false;
    }
    args->names.push_back(arg);
  }
  if (!IsIdentifier(args->table)) {
    std::cerr << "gen_file_toc: --name must be a C identifier, got '" << args->table << "'\n";
    return false;
  }
  if (args->dir.empty() || args->cc_path.empty() || args->h_path.empty()) {
    std::cerr << "gen_file_toc: --dir, --cc and --h are required\n";
    return false;
  }
  return true;
}

bool ReadFile(const std::string& path, std::string* contents) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  *contents = buffer.str();
  return true;
}

// Appends `c` as it stands inside a C++ string literal. Octal escapes are always three digits, so a
// following digit never extends them; '?' is escaped so that no trigraph can form.
void AppendEscaped(unsigned char c, std::string* out) {
  if (c == '\\' || c == '"' || c == '?') {
    *out += '\\';
    *out += static_cast<char>(c);
  } else if (c >= 0x20 && c < 0x7f) {
    *out += static_cast<char>(c);
  } else if (c == '\n') {
    *out += "\\n";
  } else {
    char escape[5];
    std::snprintf(escape, sizeof(escape), "\\%03o", c);
    *out += escape;
  }
}

std::string QuoteString(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) AppendEscaped(c, &quoted);
  return quoted + "\"";
}

// Appends `bytes` as a string literal in pieces of at most about 100 columns, also broken after
// every newline byte so that text files stay readable in the generated source.
void AppendLiteral(const std::string& bytes, std::string* out) {
  static const size_t kLineWidth = 100;
  std::string line = "    \"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = bytes[i];
    AppendEscaped(c, &line);
    const bool more = i + 1 < bytes.size();
    if (more && (c == '\n' || line.size() >= kLineWidth)) {
      *out += line + "\"\n";
      line = "    \"";
    }
  }
  *out += line + "\"";
}

std::string DigestInitializer(const std::string& bytes) {
  unsigned char digest[MD5_DIGEST_LENGTH];
  MD5(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), digest);
  std::string out = "{";
  for (int i = 0; i < MD5_DIGEST_LENGTH; ++i) {
    char hex[8];
    std::snprintf(hex, sizeof(hex), "%s0x%02x", i == 0 ? "" : ", ", digest[i]);
    out += hex;
  }
  return out + "}";
}

bool WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::cerr << "gen_file_toc: cannot write " << path << "\n";
    return false;
  }
  return true;
}

std::string HeaderText(const Arguments& args) {
  std::string guard = "NVO_GENERATED_FILE_TOC_" + args.table + "_H_";
  for (char& c : guard) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  std::string text;
  text += "// Generated by gen_file_toc: the table " + args.table + ". Do not edit.\n";
  text += "#ifndef " + guard + "\n#define " + guard + "\n\n";
  text += "#include <cstddef>\n\n#include \"file/memfile/file_toc.h\"\n\n";
  text += "// The table's first entry; the entries end with one whose name is null.\n";
  text += "const FileToc* " + args.table + "_create();\n";
  text += "// The number of entries, not counting the end entry.\n";
  text += "size_t " + args.table + "_size();\n\n";
  text += "#endif  // " + guard + "\n";
  return text;
}

bool SourceText(const Arguments& args, std::string* text) {
  std::string data;
  std::string entries;
  for (size_t i = 0; i < args.names.size(); ++i) {
    const std::string& name = args.names[i];
    std::string bytes;
    if (!ReadFile(args.dir + "/" + name, &bytes)) {
      std::cerr << "gen_file_toc: cannot read " << args.dir << "/" << name << "\n";
      return false;
    }
    const std::string array = "kData" + std::to_string(i);
    // The literal's own terminating NUL is the byte that follows the data in the table. Aligned so
    // that views of the bytes can hold any scalar type.
    data += "// " + name + "\nalignas(16) const char " + array + "[] =\n";
    AppendLiteral(bytes, &data);
    data += ";\n\n";
    entries += "    {" + QuoteString(name) + ", " + array + ", " + std::to_string(bytes.size()) +
               "u,\n     " + DigestInitializer(bytes) + "},\n";
  }
  entries += "    {nullptr, nullptr, 0, {0}},\n";

  *text = "// Generated by gen_file_toc: the table " + args.table + ". Do not edit.\n";
  *text += "#include \"" + args.h_path.substr(args.h_path.find_last_of('/') + 1) + "\"\n\n";
  *text += "#include <cstddef>\n\n";
  if (args.has_prefix) {
    *text += "#include \"base/vorpex_initializer.h\"\n#include \"file/memfile/builtin.h\"\n";
  }
  *text += "#include \"file/memfile/file_toc.h\"\n\nnamespace {\n\n" + data;
  *text += "const FileToc kToc[] = {\n" + entries + "};\n\n}  // namespace\n\n";
  *text += "const FileToc* " + args.table + "_create() { return kToc; }\n\n";
  *text += "size_t " + args.table + "_size() { return " + std::to_string(args.names.size()) +
           "; }\n";
  if (args.has_prefix) {
    const std::string initializer = "builtin_file__" + args.table;
    *text += "\nREGISTER_MODULE_INITIALIZER(" + initializer +
             ",\n    file::memfile::RegisterBuiltInFile(" + QuoteString(args.prefix) + ", " +
             args.table + "_create()));\n";
    *text += "REGISTER_MODULE_INITIALIZER_SEQUENCE(mem, " + initializer + ");\n";
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Arguments args;
  if (!ParseArguments(argc, argv, &args)) return 2;
  std::string source;
  if (!SourceText(args, &source)) return 1;
  if (!WriteFile(args.h_path, HeaderText(args))) return 1;
  if (!WriteFile(args.cc_path, source)) return 1;
  return 0;
}
