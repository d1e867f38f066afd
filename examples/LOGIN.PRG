; LOGIN.PRG: logs in to the demo host (korvetun LOGIN), or to any host that
; asks "login:" and "Password:" and then shows the prompt "guest@demo>".
; A successful login ends with "Program operation end" on the screen; a
; wrong answer or a host that stays silent ends the program quietly.
;
; Each request empties the receive window first (INRST), so that the wait
; after it looks at the answer only; a wait that times out skips the line
; after it, which is why each wait is followed by a GOTO to its success.
; The prompts are waited for with their trailing blank: a byte of the
; prompt that came after the wait would start a pause of its own.
WAITW "#5,login: "
GOTO "USER"
GOTO "FAILED"
LABEL "USER"
INRST
SEND "guest#13_"
WAITW "#5,Password: "
GOTO "PASSWORD"
GOTO "FAILED"
LABEL "PASSWORD"
INRST
SEND "guest#13_"
; The host greets, shows its prompt and falls quiet: the pause ends WAIT.
WAIT "5"
GOTO "CHECK"
GOTO "FAILED"
LABEL "CHECK"
IFW "guest@demo>"
GOTO "DONE"
LABEL "FAILED"
END "0"
LABEL "DONE"
END "1"
