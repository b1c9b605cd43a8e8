// The system's words for an error number, as strerror() gives them in English.
#pragma once

const char* error_text(int error);
