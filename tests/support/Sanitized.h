#pragma once

// Whether this test program runs under a sanitizer, whose allocator measures memory its own way
// and cannot be replaced.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORLUNE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ORLUNE_SANITIZED 1
#endif
#endif

#ifdef ORLUNE_SANITIZED
inline constexpr bool underSanitizer = true;
#else
inline constexpr bool underSanitizer = false;
#endif
