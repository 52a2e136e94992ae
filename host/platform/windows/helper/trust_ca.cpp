// Adds a certificate (DER file) to the current user's trusted roots, or removes it again (tests
// only: the update path's test trusts the CA of its loopback HTTPS server this way).
//   trust_ca add|remove FILE
#include <windows.h>
#include <shellapi.h>
#include <wincrypt.h>

#include <fstream>
#include <iterator>
#include <string>

int wmain() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (argc != 3) return 2;
  std::ifstream in(argv[2], std::ios::binary);
  const std::string der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (der.empty()) return 3;
  HCERTSTORE store = ::CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
  if (!store) return 4;
  PCCERT_CONTEXT cert = ::CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                       static_cast<DWORD>(der.size()));
  int code = 5;
  if (cert) {
    if (std::wstring(argv[1]) == L"add") {
      code = ::CertAddCertificateContextToStore(store, cert, CERT_STORE_ADD_REPLACE_EXISTING, nullptr) ? 0 : 6;
    } else {
      PCCERT_CONTEXT found = ::CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, cert, nullptr);
      code = !found || ::CertDeleteCertificateFromStore(found) ? 0 : 7;
    }
    ::CertFreeCertificateContext(cert);
  }
  ::CertCloseStore(store, 0);
  return code;
}
