// crv_print_and_fail.exe: prints one line and ends with status 1, as crv.exe
// does on a failed request; the minimal program that tests/wine/output-loss
// runs beside crv.exe to tell what Wine loses from what crv.exe loses.
#include <cstdio>

int main() {
  std::puts(
      "Sorry we got an unexpected output error! Please try again, or contact our support team.");
  return 1;
}
