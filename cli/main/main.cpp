// Program entry of `quillmere`.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--version") == 0 || std::strcmp(argv[1], "-V") == 0)) {
    std::fputs("quillmere 0.7.0\n", stdout);
    return 0;
  }
  std::fputs("quillmere: the command line is not built yet\n", stderr);
  return 2;
}
