// libcurl here does its TLS with OpenSSL, yet two of its own dependencies
// (the RTMP and LDAP libraries, for protocols we never ask it for) link GnuTLS,
// so every program that links us loads GnuTLS too. As it loads, GnuTLS
// initialises itself unasked: it parses its ASN.1 tables and sets up its
// ciphers and random generator, about 0.7 MiB resident for the process's whole
// life, in a library no request of ours ever calls.
//
// GnuTLS asks this weak hook of its own whether to skip that implicit start;
// a definition here comes first in the dynamic loader's search (we are loaded
// before curl's dependencies) and answers yes. Whoever does use GnuTLS calls
// gnutls_global_init() itself, as both those libraries do, and is unaffected.

extern "C" __attribute__((visibility("default"))) int _gnutls_global_init_skip(void);

extern "C" int _gnutls_global_init_skip(void)
{
    return 1;
}
