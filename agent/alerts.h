// The agent's errors and notices: the fatal end and the two notification calls (module 202). The agent has no
// windows: its messages are user notifications titled "Tavlin Quor5", texts from its bundle's strings table.
#pragma once

#include "core/error_stack.h"

#include <toolbox/cf.h>

// Pushes error and then where (a 0 is skipped), posts the notice "<message>\r<error text>", ends the agent
// (End_Appl restores the keyboards' default tables while the session is active) and the process.
[[noreturn]] void Abend_Appl(CFStringRef messageKey, ErrorCode error, ErrorCode where);

// A notice that does not wait: 0, 202072 (no bundle URL) or 202085 (the notification failed).
ErrorCode Display_Notice(CFOptionFlags flags, CFStringRef message);

// An alert that waits for the answer: 0, 202023 (no bundle URL) or 202057 (the notification failed). The response
// flags go to *response when it is not null.
ErrorCode Display_Alert(CFOptionFlags flags, CFStringRef message, CFStringRef defaultTitle,
                        CFStringRef alternateTitle, CFStringRef otherTitle, CFOptionFlags* response);
