// Visibility of the host library's own symbols. The host is a shared library
// built with hidden visibility by default; everything a module or the host
// program may call is marked HOST_API.
#pragma once

#define HOST_API __attribute__((visibility("default")))

// ACHAR is the character type of the host's text interfaces: release-15
// modules are single-byte (the drawing's code page), so text travels as bytes.
typedef char ACHAR;

namespace Adesk {
typedef bool Boolean;
typedef signed char Int8;
typedef short Int16;
typedef int Int32;
typedef unsigned char UInt8;
typedef unsigned short UInt16;
typedef unsigned int UInt32;
typedef long long Int64;
typedef unsigned long long UInt64;
constexpr bool kTrue = true;
constexpr bool kFalse = false;
}  // namespace Adesk
