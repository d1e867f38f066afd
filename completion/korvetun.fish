# Fish completion of korvetun: the options read from its own --help, backends
# and serial devices after --com1 and --com2, and command programs (the .PRG
# files here, without the extension).

function __korvetun_backends
    printf '%s\tbackend\n' pty pty: tcp: listen: exec: replay: loop demo none
    for device in /dev/ttyUSB* /dev/ttyACM* /dev/serial/by-id/*
        printf '%s\tserial device\n' $device
    end
end

function __korvetun_programs
    for file in *.PRG *.prg *.Prg
        printf '%s\tcommand program\n' (string replace -r '\.[Pp][Rr][Gg]$' '' -- $file)
    end
end

complete -c korvetun -f -a '(__korvetun_programs)'

# "  --keys FILE   what it does" and "  -h, --help   what it does"
for line in (command korvetun --help 2>/dev/null | string match -r -- '^  -.*')
    set -l names (string replace -r -- '^  (\S+(?: \S+)*(?:, \S+(?: \S+)*)*)  .*$' '$1' $line)
    set -l what (string replace -r -- '^  \S.*?  +' '' $line)
    for entry in (string split -- ', ' $names)
        set -l parts (string split -m 1 -- ' ' $entry)
        set -l name $parts[1]
        set -l value $parts[2]
        if string match -q -- '--*' $name
            set -f kind -l (string sub -s 3 -- $name)
        else
            set -f kind -s (string sub -s 2 -- $name)
        end
        switch "$value"
            case ''
                complete -c korvetun $kind -d $what
            case BACKEND
                complete -c korvetun $kind -r -F -a '(__korvetun_backends)' -d $what
            case '[a-z0-9]*'
                # A value written in lower case in --help is the one word to give.
                complete -c korvetun $kind -x -a $value -d $what
            case '*'
                complete -c korvetun $kind -r -F -d $what
        end
    end
end
