#pragma once

// The body of every plug-in's _FormatAddress: the address as signed decimal text in one static
// buffer of the module, overwritten by the next call. Not for concurrent use (the exports run on
// the GUI thread).
namespace contract {

const char* AddressText(int address);

}  // namespace contract
