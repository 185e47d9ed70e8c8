/*
 * Sorts transport errors into those worth another attempt and those that would be final, by error
 * kind alone.
 */
#include "utils/postprocess_http.hpp"

namespace kerno::utils::postprocess_http {

bool is_retryable_cloud_transport(const http::HttpError& error) {
  switch (error.kind) {
    case http::HttpErrorKind::Connect:
    case http::HttpErrorKind::Timeout:
    case http::HttpErrorKind::Send:
      return true;
    case http::HttpErrorKind::Body:
    case http::HttpErrorKind::Redirect:
    case http::HttpErrorKind::InvalidRequest:
    case http::HttpErrorKind::Aborted:
    case http::HttpErrorKind::Other:
      return false;
  }
  // Reached only by a value outside the listed kinds, which is not retried.
  return false;
}

}  // namespace kerno::utils::postprocess_http
