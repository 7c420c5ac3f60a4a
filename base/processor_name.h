#pragma once
// Longest host name the engine keeps, with its terminator. Our own constant,
// not the MPI library's limit (100, 128 and 256 characters in the libraries we
// build with): the receiving buffers and every record that holds a name use
// it, and a longer name from the library or QUORREL_PROCESSOR_NAME is cut.
constexpr int kProcessorNameSize = 257;
