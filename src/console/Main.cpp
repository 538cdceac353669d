#include <cstdio>

#include "BuildConfig.h"

int main() {
  std::printf("Brantide %s\n", buildconfig::kVersion);
  return 0;
}
