// Content codings: what a request's Accept-Encoding allows, the Vary field of answers that depend
// on it, and the gzip of large API answers.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "core/shared_answer.h"

#include "http/request.h"
#include "http/router.h"

namespace norrin::http {

// True when the request takes the answer in coding (weight above 0; see core::CodingWeight).
bool Accepts(const Request& req, std::string_view coding);
// Adds "Accept-Encoding" to the answer's Vary field (once).
void VaryOnEncoding(Response& res);

// API answers from this size on are compressed: below it the gzip framing costs more than it
// saves, and a small answer fits in one packet either way.
inline constexpr size_t kCompressMinBytes = 1024;

// For API answers of at least kCompressMinBytes: "Vary: Accept-Encoding" and, when the client
// takes gzip, the body in gzip with "Content-Encoding: gzip". A strong ETag becomes weak, since
// the bytes now differ by coding while the content does not. Answers that chose their own
// Content-Encoding, 204 and 304 are left alone.
void CompressAnswer(const Request& req, Response& res);
// The middleware form of CompressAnswer.
Middleware CompressAPI();

// A cached JSON answer as the request wants it (304, gzip or identity), sent from the cache's own
// buffer: concurrent readers hold one copy, not one each.
Response CachedAnswer(const Request& req, const std::shared_ptr<const core::SharedAnswer>& answer);

}  // namespace norrin::http
