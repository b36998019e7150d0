/* Adds the DER certificate in the file named by its argument to the local
 * machine's Root store of the Wine prefix it runs in, so that the system's
 * TLS trusts a test server's self-signed certificate. Exit status 0 when it
 * is there. */
#include <stdio.h>
#include <windows.h>
#include <wincrypt.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    static BYTE s_der[65536];
    FILE* pFile = fopen(argv[1], "rb");
    if (pFile == NULL) return 3;
    size_t iSize = fread(s_der, 1, sizeof(s_der), pFile);
    fclose(pFile);
    HCERTSTORE hStore = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
    if (hStore == NULL) return 4;
    BOOL bAdded = CertAddEncodedCertificateToStore(hStore, X509_ASN_ENCODING, s_der, (DWORD)iSize,
                                                   CERT_STORE_ADD_REPLACE_EXISTING, NULL);
    CertCloseStore(hStore, 0);
    return bAdded ? 0 : 5;
}
