/*
 * Wraps an OpenSSL digest context behind a pointer, so the header needs no OpenSSL types. Update
 * feeds bytes, and Hex finishes a copy of the context.
 */
#include "export/Sha256.h"

#include <openssl/evp.h>

namespace vembra {

struct CSha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

CSha256::CSha256() : m_state(std::make_unique<State>()) {
    EVP_DigestInit_ex(m_state->ctx, EVP_sha256(), nullptr);
}
CSha256::~CSha256() = default;
CSha256::CSha256(CSha256&&) noexcept = default;
CSha256& CSha256::operator=(CSha256&&) noexcept = default;

void CSha256::Update(const std::uint8_t* data, std::size_t size) {
    EVP_DigestUpdate(m_state->ctx, data, size);
}

std::string CSha256::Hex() const {
    // Finish a copy, so that more data may follow.
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Any failure to copy or finish gives an empty string. Otherwise each byte gives two hex
    // digits, high nibble first, so SHA-256's 32 bytes give 64 characters.
    const bool ok = copy != nullptr && EVP_MD_CTX_copy_ex(copy, m_state->ctx) == 1 &&
                    EVP_DigestFinal_ex(copy, digest, &length) == 1;
    EVP_MD_CTX_free(copy);
    if (!ok) return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

}  // namespace vembra
