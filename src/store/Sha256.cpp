/*
 * Wraps one OpenSSL digest context: the constructor starts it, update() feeds it and hexDigest()
 * ends it, each throwing std::runtime_error when OpenSSL fails.
 */
#include "store/Sha256.h"

#include <openssl/evp.h>

#include <stdexcept>

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new(), EVP_MD_CTX_free)
{
    if (!m_context || EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(void const* data, std::size_t size)
{
    // An empty piece adds nothing to the digest, so it never reaches OpenSSL.
    if (size > 0 && EVP_DigestUpdate(m_context.get(), data, size) != 1)
        throw std::runtime_error("SHA-256 update failed");
}

QString Sha256::hexDigest()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    // This ends the context, so call it once, after the last update().
    if (EVP_DigestFinal_ex(m_context.get(), digest, &length) != 1)
        throw std::runtime_error("SHA-256 final failed");
    return QString::fromLatin1(QByteArray(reinterpret_cast<char const*>(digest), int(length)).toHex());
}

QString Sha256::hexDigest(QByteArrayView bytes)
{
    Sha256 hash;
    hash.update(bytes.data(), std::size_t(bytes.size()));
    return hash.hexDigest();
}
