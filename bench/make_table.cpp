// Writes a deterministic CSV table of measurements for the job maker's
// streaming benchmark: make_table ROWS COLUMNS OUTPUT. A header row, then
// ROWS rows of COLUMNS positive values with three decimals, correlated
// through a common size factor as log-measurements are. The same arguments
// give the same bytes on every run.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15ull;

// xorshift64*: a uniform in (0, 1).
double uniform() {
  state ^= state >> 12;
  state ^= state << 25;
  state ^= state >> 27;
  return (static_cast<double>((state * 0x2545F4914F6CDD1Dull) >> 11) + 0.5) * 0x1.0p-53;
}

double normal() {
  return std::sqrt(-2.0 * std::log(uniform())) * std::cos(6.283185307179586 * uniform());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_table ROWS COLUMNS OUTPUT\n");
    return 2;
  }
  long long rows = std::atoll(argv[1]);
  int columns = std::atoi(argv[2]);
  std::FILE* out = std::fopen(argv[3], "wb");
  if (out == nullptr || rows < 0 || columns < 1) {
    std::perror(argv[3]);
    return 2;
  }
  std::string line;
  for (int j = 0; j < columns; ++j) line += (j ? ",m" : "m") + std::to_string(j + 1);
  line += '\n';
  std::fputs(line.c_str(), out);
  char field[64];
  for (long long i = 0; i < rows; ++i) {
    line.clear();
    double size = 0.15 * normal();
    for (int j = 0; j < columns; ++j) {
      double value = std::exp(4.0 + 0.02 * j + (1.0 + 0.01 * j) * size + 0.04 * normal());
      auto done = std::to_chars(field, field + sizeof field, value, std::chars_format::fixed, 3);
      if (j) line += ',';
      line.append(field, done.ptr);
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), out);
  }
  return std::fclose(out) == 0 ? 0 : 1;
}
