// crv_trust.exe: puts a certificate authority into, or takes it out of, the
// machine's root store of the Windows system it runs on (for the tests, the
// test's own Wine prefix), so that the test servers' certificates are
// trusted there and nowhere else.
// Usage: crv_trust.exe add|remove CERTIFICATE.pem
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fputs("usage: crv_trust.exe add|remove CERTIFICATE.pem\n", stderr);
    return 2;
  }
  const std::wstring action = argv[1];
  std::ifstream in(argv[2], std::ios::binary);
  const std::string pem((std::istreambuf_iterator<char>(in)), {});
  if (pem.empty()) {
    std::fputs("crv_trust: cannot read the certificate\n", stderr);
    return 1;
  }
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    std::fputs("crv_trust: not a PEM certificate\n", stderr);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.c_str(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);

  // The registry's store itself: Wine's system store of that name takes a
  // certificate in but never lets one out again.
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0,
                                   CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (store == nullptr) {
    std::fprintf(stderr, "crv_trust: cannot open the root store (%lu)\n", GetLastError());
    return 1;
  }
  BOOL done = FALSE;
  if (action == L"add") {
    done = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size,
                                            CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  } else if (action == L"remove") {
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), size);
    PCCERT_CONTEXT found = wanted == nullptr
                               ? nullptr
                               : CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                            CERT_FIND_EXISTING, wanted, nullptr);
    done = found == nullptr || CertDeleteCertificateFromStore(found);
    if (wanted != nullptr) CertFreeCertificateContext(wanted);
  }
  if (!done) std::fprintf(stderr, "crv_trust: %ls failed (%lu)\n", argv[1], GetLastError());
  CertCloseStore(store, 0);
  return done ? 0 : 1;
}
