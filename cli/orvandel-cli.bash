# Bash completion for orvandel-cli: its options, the formats after --format,
# and file names.
_orvandel_cli()
{
    local cur prev words cword split
    _init_completion -s || return

    case $prev in
        --format)
            mapfile -t COMPREPLY < <(compgen -W 'text csv json' -- "$cur")
            return ;;
        --png)
            _filedir png
            return ;;
        --files-from | --reference)
            _filedir
            return ;;
        -j | --jobs | --profile | --range)
            return ;;  # a number or a range: nothing to offer
    esac
    $split && return

    local word
    for word in "${words[@]:1:cword-1}"; do
        [[ $word == -- ]] && { _filedir; return; }
    done
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--format --log --counts --levels --order --profile --regions --range --png
            -j --jobs -r --recursive --follow --files-from -0 --null --no-progress --total --total-only --merge
            --reference
            -h --help --version --' -- "$cur")
        return
    fi
    _filedir
} &&
    complete -F _orvandel_cli orvandel-cli
