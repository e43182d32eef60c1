// The crypto provider: MD5 and RC4 against their published vectors, the base
// provider's key derivation, key containers, and handles misused.
#include <nettle/arcfour.h>
#include <nettle/md5.h>

#include <string>
#include <vector>

#include "Crypto.h"
#include "TempHome.h"
#include "kova/CipherSettings.h"

using namespace platform;

namespace {

// Bytes are taken as unsigned so that those above 7F do not give a negative index; A5 becomes
// "a5".
std::string hex(const std::string& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

// The const overload serves input that is only read, the other one buffers that the provider fills
// or changes in place.
const BYTE* data(const std::string& s) { return reinterpret_cast<const BYTE*>(s.data()); }
BYTE* data(std::string& s) { return reinterpret_cast<BYTE*>(s.data()); }
DWORD size(const std::string& s) { return static_cast<DWORD>(s.size()); }

// Gives each test an open context without a named container, inside a temporary home. Hashes and
// keys made by the helpers belong to that context and cannot outlive it.
class CryptoProvider : public TempHome {
  protected:
    void SetUp() override {
        TempHome::SetUp();
        // A fatal failure here keeps the test body from running with no context.
        ASSERT_TRUE(
            CryptAcquireContextA(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT));
    }
    void TearDown() override {
        // Zero marks a context that the test has already released itself.
        if (prov != 0) CryptReleaseContext(prov, 0);
        TempHome::TearDown();
    }

    // Hashes the message in two calls, so the digest is right only if the hash object carries its
    // state from one to the next. Either part may be empty.
    std::string md5(const std::string& head, const std::string& tail) {
        HCRYPTHASH hash = 0;
        EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, data(head), size(head), 0));
        EXPECT_TRUE(CryptHashData(hash, data(tail), size(tail), 0));
        std::string digest(16, '\0');
        // Carries the buffer's capacity in and the number of bytes written out.
        DWORD length = size(digest);
        EXPECT_TRUE(CryptGetHashParam(hash, HP_HASHVAL, data(digest), &length, 0));
        EXPECT_EQ(length, 16u);
        CryptDestroyHash(hash);
        return digest;
    }

    // Builds a plain-text key blob: an 8-byte header, the key length in 4 little-endian bytes,
    // then the key itself. A 5-byte key makes a blob of 17 bytes. The length is written into a
    // single byte, which is enough for the 5 and 16 byte keys used here.
    HCRYPTKEY importKey(const std::string& keyBytes) {
        std::string blob = {static_cast<char>(PLAINTEXTKEYBLOB),
                            static_cast<char>(CUR_BLOB_VERSION),
                            0,
                            0,
                            0x01,
                            0x68,
                            0,
                            0};  // CALG_RC4, little-endian
        blob += {static_cast<char>(keyBytes.size()), 0, 0, 0};
        blob += keyBytes;
        HCRYPTKEY key = 0;
        EXPECT_TRUE(CryptImportKey(prov, data(blob), size(blob), 0, 0, &key));
        return key;
    }

    // Follows the path from key text to key: hash the text with MD5, then derive an RC4 key from
    // the hash. The hash is destroyed before returning, so the key must not depend on it any
    // longer.
    HCRYPTKEY deriveKey(const std::string& keyText) {
        HCRYPTHASH hash = 0;
        HCRYPTKEY key = 0;
        EXPECT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
        EXPECT_TRUE(CryptHashData(hash, data(keyText), size(keyText), 0));
        EXPECT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, 0, &key));
        CryptDestroyHash(hash);
        return key;
    }

    // Works on its own copy of the text, in place; a stream cipher keeps the length, so the buffer
    // needs no spare room. With final false the key keeps its position in the stream and the next
    // call goes on from there.
    static std::string encrypt(HCRYPTKEY key, std::string text, bool final = true) {
        DWORD length = size(text);
        EXPECT_TRUE(CryptEncrypt(key, 0, final ? 1 : 0, 0, data(text), &length, length));
        return text;
    }

    HCRYPTPROV prov = 0;
};

TEST_F(CryptoProvider, Md5MatchesRfc1321) {
    struct Case {
        std::string message;
        const char* digest;
    };
    const std::vector<Case> cases = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {[] {
             std::string eightTimes;
             for (int i = 0; i < 8; ++i) eightTimes += "1234567890";
             return eightTimes;
         }(),
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // "abc" is fed as "a" and "bc", "a" as nothing and "a", and the empty message as two empty
        // parts.
        const std::size_t half = c.message.size() / 2;
        EXPECT_EQ(hex(md5(c.message.substr(0, half), c.message.substr(half))), c.digest);
    }
}

TEST_F(CryptoProvider, Rc4MatchesRfc6229) {
    struct Case {
        std::string key;
        // Pairs of an offset into the key stream and the 16 bytes expected there, in hex.
        std::vector<std::pair<std::size_t, const char*>> stream;
    };
    const std::vector<Case> cases = {
        {"\x01\x02\x03\x04\x05",
         {{0, "b2396305f03dc027ccc3524a0a1118a8"},
          {16, "6982944f18fc82d589c403a47a0d0919"},
          {240, "28cb1132c96ce286421dcaadb8b69eae"},
          {256, "1cfcf62b03eddb641d77dfcf7f8d8c93"}}},
        {"\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10",
         {{0, "9ac7cc9a609d1ef7b2932899cde41b97"},
          {16, "5248c4959014126a6e8a84f11d1a9e1c"},
          {240, "065902e4b620f6cc36c8589f66432f2b"},
          {256, "d39d566bc6bce3010768151549f3873f"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.key));
        const HCRYPTKEY key = importKey(c.key);
        // Enciphering zeros gives the key stream; fed in two parts that
        // are not final, it runs on as one stream.
        std::string stream = encrypt(key, std::string(100, '\0'), false);
        // 100 and 172 bytes make 272, just enough for the block at offset 256. Offsets 0 and 16
        // fall in the first call, 240 and 256 in the second, so the later two match only if the
        // stream was carried over.
        stream += encrypt(key, std::string(172, '\0'));
        for (const auto& [offset, expected] : c.stream) {
            EXPECT_EQ(hex(stream.substr(offset, 16)), expected) << "offset " << offset;
        }
        // A final call starts the stream afresh.
        EXPECT_EQ(hex(encrypt(key, std::string(16, '\0'))), c.stream[0].second);
        CryptDestroyKey(key);
    }
}

TEST_F(CryptoProvider, DerivedKeyIsFortyBitsWithElevenZeroBytesOfSalt) {
    // Worked out apart from Nettle: the key stream for the empty key text.
    EXPECT_EQ(hex(encrypt(deriveKey(""), std::string(16, '\0'))),
              "02957a220ca614e1e1cfbf65206f9eb3");

    const std::string clear = "The quick brown fox jumps over the lazy dog";
    for (const std::string& keyText :
         {std::string("password"), std::string(kova::CryptPassphrase) + "0",
          std::string(kova::CryptPassphrase) + "12345678",
          std::string("with blanks and \xC3\xBC")}) {
        SCOPED_TRACE(keyText);
        // The expected text is computed with Nettle alone, so the provider is not compared with
        // itself.
        md5_ctx ctx;
        md5_init(&ctx);
        md5_update(&ctx, keyText.size(), data(keyText));
        std::uint8_t digest[MD5_DIGEST_SIZE];
        md5_digest(&ctx, sizeof digest, digest);
        // Only the first 5 digest bytes are copied in; the other 11 stay zero. All 16 are given to
        // RC4, since its key schedule runs over the whole key and a bare 5-byte key would give
        // another stream.
        std::uint8_t rc4Key[16] = {};
        std::copy(digest, digest + 5, rc4Key);
        arcfour_ctx rc4;
        arcfour_set_key(&rc4, sizeof rc4Key, rc4Key);
        std::string expected(clear.size(), '\0');
        arcfour_crypt(&rc4, clear.size(), data(expected), data(clear));

        const HCRYPTKEY key = deriveKey(keyText);
        const std::string cipher = encrypt(key, clear);
        EXPECT_EQ(hex(cipher), hex(expected));
        std::string back = cipher;
        DWORD length = size(back);
        // The final encryption above put the key back at the start of its stream, so the same
        // handle can decipher from the first byte.
        EXPECT_TRUE(CryptDecrypt(key, 0, 1, 0, data(back), &length));
        EXPECT_EQ(back, clear);
        CryptDestroyKey(key);
    }
}

TEST_F(CryptoProvider, ContainersPersistPerUser) {
    HCRYPTPROV p = 0;
    // Without the flag for a new key set a container is only opened, so one that was never made is
    // an error and is not created on the way.
    EXPECT_FALSE(CryptAcquireContextA(&p, "Box", MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    EXPECT_EQ(cryptLastError(), NTE_BAD_KEYSET);

    ASSERT_TRUE(CryptAcquireContextA(&p, "Box", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_NE(p, 0u);
    EXPECT_TRUE(CryptReleaseContext(p, 0));
    EXPECT_EQ(keyContainerDirectory(), dataHome + "/kova/containers");
    EXPECT_EQ(mode(keyContainerDirectory()), 0700u);
    EXPECT_EQ(mode(keyContainerDirectory() + "/Box"), 0600u);

    EXPECT_FALSE(CryptAcquireContextA(&p, "Box", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET));
    EXPECT_EQ(cryptLastError(), NTE_EXISTS);
    // p still held the released handle before this call, so zero shows that a failed acquire
    // clears it.
    EXPECT_EQ(p, 0u);
    ASSERT_TRUE(CryptAcquireContextA(&p, "Box", MS_DEF_PROV_A, PROV_RSA_FULL, 0));
    EXPECT_TRUE(CryptReleaseContext(p, 0));
}

TEST_F(CryptoProvider, AcquiringRefusesWhatTheProviderDoesNotOffer) {
    struct Case {
        const char* container;
        const char* provider;
        DWORD type;
        DWORD flags;
        DWORD error;
    };
    // Each row spoils one argument or combination and leaves the rest acceptable, so the error
    // code can be traced to it. The last row asks for a context without a container while naming
    // one.
    const std::vector<Case> cases = {
        {"Box", "Microsoft Enhanced Cryptographic Provider v1.0", PROV_RSA_FULL, CRYPT_NEWKEYSET,
         NTE_KEYSET_NOT_DEF},
        {"Box", MS_DEF_PROV_A, 24, CRYPT_NEWKEYSET, NTE_PROV_TYPE_NO_MATCH},
        {"", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
        {"../escape", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
        {"..", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_NEWKEYSET, NTE_BAD_KEYSET_PARAM},
        {"Box", MS_DEF_PROV_A, PROV_RSA_FULL, 0x2, NTE_BAD_FLAGS},
        {"Box", MS_DEF_PROV_A, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT, NTE_BAD_FLAGS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.container);
        // Starts at a value other than zero so that the clearing on failure can be seen.
        HCRYPTPROV p = 7;
        EXPECT_FALSE(CryptAcquireContextA(&p, c.container, c.provider, c.type, c.flags));
        EXPECT_EQ(cryptLastError(), c.error);
        EXPECT_EQ(p, 0u);
    }
    // Containers live in kova/containers, so "../escape" taken as a path would have landed here.
    EXPECT_FALSE(exists(dataHome + "/kova/escape"));
}

TEST_F(CryptoProvider, HandlesOfTheWrongKindOrNoLongerOpenFail) {
    HCRYPTHASH hash = 0;
    ASSERT_TRUE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    HCRYPTKEY key = 0;
    // Deriving a key finishes the hash, which is why adding data to it below must fail.
    ASSERT_TRUE(CryptDeriveKey(prov, CALG_RC4, hash, 0, &key));

    EXPECT_FALSE(CryptHashData(hash, data(std::string("x")), 1, 0))
        << "a hash whose value was taken takes no more data";
    EXPECT_EQ(cryptLastError(), NTE_BAD_HASH_STATE);
    EXPECT_FALSE(CryptCreateHash(prov, CALG_RC4, 0, 0, &hash));
    EXPECT_EQ(cryptLastError(), NTE_BAD_ALGID);
    // The key is used again further down, so these refused derivations must leave its handle as it
    // was.
    EXPECT_FALSE(CryptDeriveKey(prov, CALG_MD5, hash, 0, &key));
    EXPECT_EQ(cryptLastError(), NTE_BAD_ALGID);
    EXPECT_FALSE(CryptDeriveKey(prov, CALG_RC4, key, 0, &key)) << "a key is no hash";
    EXPECT_EQ(cryptLastError(), NTE_BAD_HASH);

    std::string text = "abcdef";
    DWORD length = size(text);
    // Six bytes of data are announced with a buffer of three.
    EXPECT_FALSE(CryptEncrypt(key, 0, 1, 0, data(text), &length, 3));
    EXPECT_EQ(cryptLastError(), static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(text, "abcdef") << "nothing is enciphered into a short buffer";
    EXPECT_FALSE(CryptEncrypt(hash, 0, 1, 0, data(text), &length, length)) << "a hash is no key";

    // Releasing the context closes what was made from it; the handles below still hold their old
    // numbers but must no longer be accepted.
    ASSERT_TRUE(CryptReleaseContext(prov, 0));
    EXPECT_FALSE(CryptEncrypt(key, 0, 1, 0, data(text), &length, length))
        << "keys go with their context";
    EXPECT_FALSE(CryptDestroyHash(hash)) << "hashes go with their context";
    EXPECT_FALSE(CryptCreateHash(prov, CALG_MD5, 0, 0, &hash));
    EXPECT_EQ(cryptLastError(), NTE_BAD_UID);
    EXPECT_FALSE(CryptReleaseContext(prov, 0));
    // Tells TearDown that there is nothing left to release.
    prov = 0;
}

}  // namespace
