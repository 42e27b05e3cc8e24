// Digests with CryptoAPI; secrets sealed with DPAPI for the current Windows user.
#include "platform/crypto.h"

#include <windows.h>
#include <wincrypt.h>

#include <cstring>

#include "platform/sys.h"
#include "platform/win32.h"

namespace plat {

namespace {

// The context's UTF-16 units without a terminator, as DPAPI's optional entropy.
struct entropy {
  // The wide copy is kept as a member so the blob's pointer stays valid while this object lives;
  // sealing and opening must pass the same context, or opening fails.
  std::wstring wide;
  DATA_BLOB blob{};
  explicit entropy(const std::string& context) : wide(win::widen(context)) {
    blob.pbData = reinterpret_cast<BYTE*>(wide.data());
    // The count is in bytes, not units: a context "ab" gives 2 units, 4 bytes where wchar_t is 2
    // bytes.
    blob.cbData = static_cast<DWORD>(wide.size() * sizeof(wchar_t));
  }
};

}  // namespace

bool sha256(std::string_view bytes, uint8_t out[32]) {
  HCRYPTPROV prov = 0;
  // CRYPT_VERIFYCONTEXT asks for no key container, which hashing does not need.
  if (!::CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT)) return false;
  HCRYPTHASH hash = 0;
  // Goes in as the room in out and comes back as the digest's length; anything but 32 counts as
  // failure.
  DWORD size = 32;
  bool ok = ::CryptCreateHash(prov, CALG_SHA_256, 0, 0, &hash) &&
            ::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
            ::CryptGetHashParam(hash, HP_HASHVAL, out, &size, 0) && size == 32;
  // hash stays 0 when creating it failed, so only a made hash is destroyed.
  if (hash) ::CryptDestroyHash(hash);
  ::CryptReleaseContext(prov, 0);
  return ok;
}

std::optional<std::string> secret_seal(std::string_view plain, const std::string& context) {
  entropy e(context);
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  DATA_BLOB out{};
  // CRYPTPROTECT_UI_FORBIDDEN makes the call fail rather than show a prompt.
  if (!::CryptProtectData(&in, L"Mesk cloud session", &e.blob, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
  ::LocalFree(out.pbData);
  return sealed;
}

std::optional<std::string> secret_open(std::string_view sealed, const std::string& context) {
  entropy e(context);
  DATA_BLOB in{static_cast<DWORD>(sealed.size()), reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()))};
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &e.blob, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
    return std::nullopt;
  std::string plain(reinterpret_cast<char*>(out.pbData), out.cbData);
  // The plain bytes are wiped from the system's buffer before it is freed; the returned copy still
  // holds them.
  secure_wipe(out.pbData, out.cbData);
  ::LocalFree(out.pbData);
  return plain;
}

}  // namespace plat
