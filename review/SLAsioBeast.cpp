// Boost.Asio (with its TLS layer) and Boost.Beast are built in separate-
// compilation mode: their non-template code is compiled once, here, instead
// of in every unit that includes them (SLReview's public definitions ask for
// this mode in every user of the library).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
