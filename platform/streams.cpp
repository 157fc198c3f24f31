// streams.cpp
namespace dos::detail { void close_all_streams() {} }
