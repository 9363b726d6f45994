// Stands in for the desktop's folder opener in the file manager tests: writes the address it was
// asked to open into the file named by its first argument (whole, by a rename), then ends.
#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string target = argv[1];
  const std::string temp = target + ".part";
  {
    std::ofstream out(temp, std::ios::binary);
    out << argv[2];
  }
  return std::rename(temp.c_str(), target.c_str()) == 0 ? 0 : 1;
}
