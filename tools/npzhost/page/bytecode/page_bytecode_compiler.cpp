// Compiles the runner's own scripts (the DOM library, the page runtime) to
// the engine's bytecode while the program is built, and writes them as the
// byte arrays the runner loads, so that no page compiles them again. Each
// script keeps its name and its lines, and its functions their source: the
// stacks the runner shows name "(page runtime)" and "(DOM library)" frames,
// and a function's text is what Function.prototype.toString gives (jQuery
// reads it to tell the DOM's functions from natives).
//
//   page_bytecode_compiler OUTPUT.cpp HEADER {SYMBOL SCRIPT_NAME SOURCE}...
//
// OUTPUT.cpp includes HEADER and defines SYMBOL and SYMBOLLength in
// npzhost::page for each script; it is written whole or not at all.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "quickjs.h"

namespace {

bool ReadFile(const char* path, std::string* text) {
  FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) text->append(block, got);
  const bool read = !std::ferror(file);
  std::fclose(file);
  return read;
}

void PrintException(JSContext* context, const char* script) {
  JSValue error = JS_GetException(context);
  const char* message = JS_ToCString(context, error);
  std::fprintf(stderr, "page_bytecode_compiler: %s: %s\n", script, message ? message : "(no message)");
  JS_FreeCString(context, message);
  JSValue stack = JS_GetPropertyStr(context, error, "stack");
  const char* frames = JS_IsString(stack) ? JS_ToCString(context, stack) : nullptr;
  if (frames) std::fprintf(stderr, "%s\n", frames);
  JS_FreeCString(context, frames);
  JS_FreeValue(context, stack);
  JS_FreeValue(context, error);
}

// The script's bytecode, as a classic script of `name` compiled but not run.
bool Compile(JSContext* context, const char* name, const char* path, std::vector<unsigned char>* out) {
  std::string source;
  if (!ReadFile(path, &source)) {
    std::perror(path);
    return false;
  }
  // The engine reads its input up to a NUL past the end, which std::string keeps.
  JSValue compiled = JS_Eval(context, source.c_str(), source.size(), name,
                             JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(compiled)) {
    PrintException(context, name);
    return false;
  }
  size_t length = 0;
  uint8_t* bytes = JS_WriteObject(context, &length, compiled, JS_WRITE_OBJ_BYTECODE);
  JS_FreeValue(context, compiled);
  if (!bytes) {
    PrintException(context, name);
    return false;
  }
  out->assign(bytes, bytes + length);
  js_free(context, bytes);
  return true;
}

// As one string literal, which the cross compiler reads some ten times
// faster than a list of numbers: printable bytes as they are, the rest (and
// the quote, backslash and question mark) as three-digit octal escapes, which
// no digit after them can lengthen.
bool WriteArray(FILE* file, const char* symbol, const std::vector<unsigned char>& bytes) {
  std::fprintf(file, "\nextern const unsigned char %s[] =\n\"", symbol);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i && i % 64 == 0) std::fputs("\"\n\"", file);
    const unsigned char byte = bytes[i];
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\' && byte != '?') std::fputc(byte, file);
    else std::fprintf(file, "\\%03o", byte);
  }
  std::fprintf(file, "\";\nextern const size_t %sLength = %zu;\n", symbol, bytes.size());
  return !std::ferror(file);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || (argc - 3) % 3 != 0) {
    std::fprintf(stderr, "usage: page_bytecode_compiler OUTPUT.cpp HEADER {SYMBOL SCRIPT_NAME SOURCE}...\n");
    return 2;
  }
  const std::string output = argv[1];
  const std::string partial = output + ".partial";
  JSRuntime* runtime = JS_NewRuntime();
  JSContext* context = runtime ? JS_NewContext(runtime) : nullptr;
  if (!context) {
    std::fprintf(stderr, "page_bytecode_compiler: the engine could not start\n");
    return 1;
  }
  FILE* file = std::fopen(partial.c_str(), "wb");
  if (!file) {
    std::perror(partial.c_str());
    return 1;
  }
  std::fprintf(file, "// Made at build time by page_bytecode_compiler: the engine's bytecode of\n"
                     "// the runner's own scripts.\n#include \"%s\"\n\nnamespace npzhost::page {\n",
               argv[2]);
  bool written = true;
  for (int at = 3; written && at < argc; at += 3) {
    std::vector<unsigned char> bytes;
    written = Compile(context, argv[at + 1], argv[at + 2], &bytes) && WriteArray(file, argv[at], bytes);
  }
  std::fprintf(file, "\n}  // namespace npzhost::page\n");
  written = std::fclose(file) == 0 && written;
  JS_FreeContext(context);
  JS_FreeRuntime(runtime);
  if (!written || std::rename(partial.c_str(), output.c_str()) != 0) {
    if (written) std::perror(output.c_str());
    std::remove(partial.c_str());
    return 1;
  }
  return 0;
}
