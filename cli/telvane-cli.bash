# bash completion for telvane-cli: its commands, options, formats and rates.

_telvane_cli() {
    local cur prev words cword
    _init_completion 2>/dev/null || {
        cur=${COMP_WORDS[COMP_CWORD]}
        prev=${COMP_WORDS[COMP_CWORD-1]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    }

    local commands="info convert effect batch dtmf group ungroup play check guess record devices"
    local formats="wav pcm8 pcm16 alaw mulaw oki"
    local phone_formats="pcm8 pcm16 alaw mulaw oki"
    local phone_rates="6000 6053 8000 8117"
    local rates="6000 6053 8000 8117 11025 22050 44100"

    local command="" i
    for ((i = 1; i < cword; i++)); do
        case ${words[i]} in
            --ini) ((i++)) ;;
            -*) ;;
            *) command=${words[i]}; break ;;
        esac
    done

    case $prev in
        --ini | --log | --html)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --out)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --to)
            COMPREPLY=($(compgen -W "$formats" -- "$cur"))
            return ;;
        --from)
            COMPREPLY=($(compgen -W "$phone_formats" -- "$cur"))
            return ;;
        --from-rate)
            COMPREPLY=($(compgen -W "$phone_rates" -- "$cur"))
            return ;;
        --rate)
            COMPREPLY=($(compgen -W "$rates" -- "$cur"))
            return ;;
        --bits)
            COMPREPLY=($(compgen -W "8 16" -- "$cur"))
            return ;;
        --device)
            local IFS=$'\n'
            COMPREPLY=($(compgen -W "$(telvane-cli devices 2>/dev/null |
                sed -n 's/^[ *] \(.*\) (default)$/\1/p; s/^[ *] //p' | sort -u)" -- "$cur"))
            return ;;
        --seconds | --normalize | --trim | --percent | --low | --high | --jobs | --capacity)
            return ;;
    esac

    if [[ -z $command ]]; then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W "--ini --progress --version --help" -- "$cur"))
        else
            COMPREPLY=($(compgen -W "$commands" -- "$cur"))
        fi
        return
    fi

    local options=""
    case $command in
        info) options="--from --from-rate" ;;
        convert) options="--to --rate --from --from-rate --strong --center --normalize --trim --yes" ;;
        effect) options="--from --from-rate --low --high --dtmf --percent --yes" ;;
        batch) options="--out --to --rate --from --from-rate --log --strong --center --normalize
                        --trim --jobs" ;;
        dtmf) options="--to --rate" ;;
        group) options="--out --rate --capacity" ;;
        ungroup) options="--out --script" ;;
        play) options="--from --from-rate --device" ;;
        check) options="--from --from-rate --json --csv --html" ;;
        guess) options="--json" ;;
        record) options="--seconds --rate --bits --device" ;;
        devices) options="" ;;
    esac
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options --help" -- "$cur"))
        return
    fi
    if [[ $command == effect && ${words[cword-1]} == effect ]]; then
        COMPREPLY=($(compgen -W "filter center normalize trim" -- "$cur"))
        return
    fi
    [[ $command == devices ]] && return
    COMPREPLY=($(compgen -f -- "$cur"))
}

complete -o filenames -F _telvane_cli telvane-cli
