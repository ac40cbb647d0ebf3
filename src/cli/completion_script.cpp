// The completion scripts written by the shell children of "completion".
//
// Every script does the same on each completion key press: it collects the
// words of the command line after the program's name up to the cursor (the
// last one being the word under the cursor, empty after a blank), runs
// `crv __complete <words>` with standard error discarded, reads one
// candidate per line ("value" or "value<TAB>description") and the closing
// ":<directive>" line, and applies the directive bits in its shell's terms.
// A missing or malformed directive line counts as an error: nothing is
// offered. The scripts always call the program as "crv".
#include <cerrno>
#include <cstring>
#include <string>

#include "base/text.h"
#include "cli/completion.h"

namespace crv::cli {
namespace {

// "@REQUEST@" stands for the request command's name in the texts below.
constexpr std::string_view kRequestSlot = "@REQUEST@";

// The slice "${words[@]:1:cword-1}" drops the program's name and stops before the cursor word,
// which follows in quotes so that an empty one still arrives: for "crv pick gr", cword is 2 and
// crv gets "pick" and "gr". Bits 8 and 16 are handled before the ordinary matching because they
// change what the candidate lines mean. For "--colour=gr", match is "gr", and the reply is "green"
// where readline breaks words at "=", or "--colour=green" where it does not. At 80 columns limit
// is 79, so a longer entry keeps 75 characters plus "...)".
constexpr std::string_view kBashScript =
    R"SCRIPT(# bash completion for crv                                 -*- shell-script -*-
#
# Load it into the current shell with:  source <(crv completion bash)
# It uses the bash-completion package where that is loaded.

__crv_complete() {
    local cur words cword
    COMPREPLY=()
    if declare -F _get_comp_words_by_ref >/dev/null 2>&1; then
        # Keep "--flag=value" and "a:b" as one word, as crv sees them.
        _get_comp_words_by_ref -n =: cur words cword
    else
        cur=${COMP_WORDS[COMP_CWORD]}
        words=("${COMP_WORDS[@]}")
        cword=$COMP_CWORD
    fi

    local out
    out=$(crv @REQUEST@ "${words[@]:1:cword-1}" "$cur" 2>/dev/null)
    local -a lines
    mapfile -t lines <<<"$out"
    local count=${#lines[@]}
    if ((count == 0)) || [[ ! ${lines[count - 1]} =~ ^:([0-9]+)$ ]]; then
        return 0
    fi
    local directive=${BASH_REMATCH[1]}
    local -a candidates=("${lines[@]:0:count-1}")

    if ((directive & 1)); then
        return 0
    fi
    if ((directive & 2)); then
        compopt -o nospace 2>/dev/null
    fi
    if ((directive & 32)); then
        compopt -o nosort 2>/dev/null
    fi

    local line name
    if ((directive & 8)); then
        # The candidates are file extensions: files with one of them, and
        # folders to look into.
        local pattern=
        for line in "${candidates[@]}"; do
            name=${line%%$'\t'*}
            name=${name#.}
            [[ -n $name ]] && pattern+=${pattern:+|}$name
        done
        __crv_files "$pattern"
        return 0
    fi
    if ((directive & 16)); then
        # Folders only; a single candidate names the folder to look in.
        if ((${#candidates[@]} == 1)); then
            pushd -- "${candidates[0]%%$'\t'*}" >/dev/null 2>&1 || return 0
            __crv_files -d
            popd >/dev/null 2>&1
        else
            __crv_files -d
        fi
        return 0
    fi

    if ((${#candidates[@]} == 0)); then
        if ((!(directive & 4))); then
            compopt -o default 2>/dev/null
        fi
        return 0
    fi

    # A flag's value is completed after the "=", which readline treats as the
    # start of a new word unless the user took it out of COMP_WORDBREAKS.
    local match=$cur prefix=
    if [[ $cur == -*=* ]]; then
        match=${cur#*=}
        [[ $COMP_WORDBREAKS == *=* ]] || prefix=${cur%%=*}=
    fi
    local -a names=() descriptions=()
    local described=0
    for line in "${candidates[@]}"; do
        name=${line%%$'\t'*}
        [[ -n $name && $name == "$match"* ]] || continue
        names+=("$prefix$name")
        if [[ $line == *$'\t'* ]]; then
            descriptions+=("${line#*$'\t'}")
            described=1
        else
            descriptions+=("")
        fi
    done

    # Descriptions only where bash lists the candidates: "?" (the second
    # TAB), "!" and "@" (show-all-if-ambiguous and -unmodified). TAB,
    # menu-complete and insert-completions put the replies into the line
    # itself, so they get the bare names, as does a caller that sets no
    # COMP_TYPE.
    local listing=0
    case ${COMP_TYPE-} in
    63 | 33 | 64) listing=1 ;;
    esac
    if ((${#names[@]} <= 1 || !described || !listing)); then
        COMPREPLY=("${names[@]}")
        if declare -F __ltrim_colon_completions >/dev/null 2>&1; then
            __ltrim_colon_completions "$cur"
        fi
        return 0
    fi

    # Several candidates: list each with its description. Names never hold
    # blanks, so the entries have no more leading text in common than the
    # names, and readline still inserts only what the names share.
    local width=0 i entry limit=$((${COLUMNS:-80} - 1))
    for name in "${names[@]}"; do
        ((${#name} > width)) && width=${#name}
    done
    for i in "${!names[@]}"; do
        entry=${names[i]}
        if [[ -n ${descriptions[i]} ]]; then
            printf -v entry '%-*s  (%s)' "$width" "${names[i]}" "${descriptions[i]}"
            if ((${#entry} > limit && limit > width + 8)); then
                entry="${entry:0:limit-4}...)"
            fi
        fi
        COMPREPLY+=("$entry")
    done
}

# __crv_files -d: folders; __crv_files PATTERN: files whose extension matches
# the alternatives in PATTERN ("txt|md"), and folders.
__crv_files() {
    if declare -F _filedir >/dev/null 2>&1; then
        _filedir "$@"
        return
    fi
    compopt -o filenames 2>/dev/null
    if [[ $1 == -d ]]; then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur")
    else
        local restore_extglob
        restore_extglob=$(shopt -p extglob)
        shopt -s extglob
        mapfile -t COMPREPLY < <(compgen -f -X "!*.@($1)" -- "$cur"; compgen -d -- "$cur")
        eval "$restore_extglob"
    fi
}

complete -F __crv_complete crv
)SCRIPT";

// Status 1 tells the completion system that nothing was added, which is how a bad directive line
// and bit 1 end. The Q flag takes one level of quoting off the typed words before crv sees them.
// _describe splits an entry at its first unescaped colon, so the name "a:b" has to be stored as
// "a\:b". compset moves "--colour=" out of PREFIX, leaving "gr" to match a plain "green". The test
// at the end tells two ways of loading apart: autoloaded, the text runs as _crv itself and must
// answer at once; sourced, it registers the function.
constexpr std::string_view kZshScript = R"SCRIPT(#compdef crv
# zsh completion for crv
#
# Load it into the current shell with:  source <(crv completion zsh)
# or save it as "_crv" in a folder of $fpath before compinit runs.

# Runs inside the completion system, whose own option settings it keeps.
_crv() {
    local -a lines entries
    local out last directive line name
    out=$(crv @REQUEST@ "${(@Q)words[2,CURRENT-1]}" "$PREFIX" 2>/dev/null)
    lines=("${(@f)out}")
    last=${lines[-1]}
    [[ $last == :<-> ]] || return 1
    directive=${last#:}
    lines=("${(@)lines[1,-2]}")

    (( directive & 1 )) && return 1

    if (( directive & 8 )); then
        # The candidates are file extensions: files with one of them, and
        # folders to look into.
        local -a extensions
        for line in "${lines[@]}"; do
            name=${line%%$'\t'*}
            [[ -n $name ]] && extensions+=("${(b)name#.}")
        done
        # A lone "(txt)" at the end of a pattern would read as glob qualifiers.
        if (( ${#extensions} == 1 )); then
            _files -g "*.${extensions[1]}"
        else
            _files -g "*.(${(j:|:)extensions})"
        fi
        return
    fi
    if (( directive & 16 )); then
        # Folders only; a single candidate names the folder to look in.
        if (( ${#lines} == 1 )); then
            # -W takes an absolute folder (a relative word names an array).
            name=${lines[1]%%$'\t'*}
            _files -/ -W "${name:a}"
        else
            _files -/
        fi
        return
    fi

    if (( ${#lines} == 0 )); then
        (( directive & 4 )) && return 1
        _files
        return
    fi

    for line in "${lines[@]}"; do
        name=${line%%$'\t'*}
        [[ -n $name ]] || continue
        name=${name//:/\\:}
        if [[ $line == *$'\t'* ]]; then
            entries+=("$name:${line#*$'\t'}")
        else
            entries+=("$name")
        fi
    done

    # A flag's value is completed after its "=".
    [[ $PREFIX == -*=* ]] && compset -P '*='

    local -a group add_options
    (( directive & 32 )) && group=(-V)
    (( directive & 2 )) && add_options=(-S '')
    _describe "${group[@]}" -t crv-candidates 'completions' entries "${add_options[@]}"
}

if [[ ${funcstack[1]-} == _crv ]]; then
    _crv "$@"
else
    compdef _crv crv
fi
)SCRIPT";

// The condition given with -n runs first and fills the global list, and the single-quoted -a text
// is expanded after it, so both must use the same variable. Status 0 with an empty list offers
// nothing, since -f shuts out file names; with no candidates, the status is that of the test on
// bit 4. The quotes in "$prefix$line" matter: prefix may be an empty list, and unquoted it would
// make the whole word vanish. For the no-space bit, a lone "green" is joined by "green.", so fish
// stops after the shared part. Erasing old rules first keeps a reload from doubling them.
constexpr std::string_view kFishScript = R"SCRIPT(# fish completion for crv
#
# Load it into the current shell with:  crv completion fish | source

# Asks crv for the candidates at the cursor and leaves them in
# $__crv_candidates. Its status decides whether the rule below applies: 1
# lets fish offer file names instead.
function __crv_prepare_completions
    set -g __crv_candidates
    set -l words (commandline -opc)
    set -e words[1]
    set -l current (commandline -ct)
    set -l lines (crv @REQUEST@ $words "$current" 2>/dev/null)
    if not string match -qr -- '^:[0-9]+$' "$lines[-1]"
        return 0
    end
    set -l directive (string sub -s 2 -- $lines[-1])
    set -e lines[-1]

    if test (math "bitand($directive, 1)") -ne 0
        return 0
    end
    if test (math "bitand($directive, 8)") -ne 0
        # The candidates are file extensions: files with one of them, and
        # folders to look into.
        set -l extensions (string replace -r -- '^\.' '' (string replace -r -- '\t.*' '' $lines))
        set -l alternatives (string join '|' -- (string escape --style=regex -- $extensions))
        for path in $current*
            if test -d $path
                set -a __crv_candidates $path/
            else if string match -qr -- "\.($alternatives)\$" $path
                set -a __crv_candidates $path
            end
        end
        return 0
    end
    if test (math "bitand($directive, 16)") -ne 0
        # Folders only; a single candidate names the folder to look in.
        if test (count $lines) -eq 1
            set -l folder (string replace -r -- '\t.*' '' $lines[1])
            pushd $folder 2>/dev/null; or return 0
            set __crv_candidates (__fish_complete_directories $current)
            popd
        else
            set __crv_candidates (__fish_complete_directories $current)
        end
        return 0
    end

    if test (count $lines) -eq 0
        test (math "bitand($directive, 4)") -ne 0
        return
    end

    # A flag's value is completed after its "=", and fish replaces the
    # whole word.
    set -l prefix
    if string match -qr -- '^-[^=]*=' $current
        set prefix (string replace -r -- '=.*' '=' $current)
    end
    for line in $lines
        set -a __crv_candidates "$prefix$line"
    end

    # fish adds a blank after a single candidate; a second candidate that
    # extends the first stops it there.
    if test (math "bitand($directive, 2)") -ne 0; and test (count $__crv_candidates) -eq 1
        set -l only (string replace -r -- '\t.*' '' $__crv_candidates[1])
        set -a __crv_candidates "$only."
    end
    return 0
end

complete -c crv -e
# Order: crv lists the candidates sorted already unless it asks to keep its
# own order, so keeping the order is right in both cases.
complete -c crv -k -f -n __crv_prepare_completions -a '$__crv_candidates'
)SCRIPT";

// A bare return without results hands over to PowerShell's own file names, so it is used only when
// there are no candidates and bit 4 is clear; the other empty outcomes return $nothing. $Matches
// must be read right after the test that fills it. For "src/cl", $base is "src/", which is put
// back before each found name; without a separator the index is -1 and $base is empty. For
// "--colour=gr", $prefix is "--colour=" and "gr" is compared, case-sensitively. Text with blanks
// or special characters is put in single quotes, with inner ones doubled: "it's" becomes
// "'it''s'".
constexpr std::string_view kPowerShellScript = R"SCRIPT(# powershell completion for crv
#
# Load it into the current session with:
#   crv completion powershell | Out-String | Invoke-Expression

Register-ArgumentCompleter -Native -CommandName 'crv', 'crv.exe' -ScriptBlock {
    param($WordToComplete, $CommandAst, $CursorPosition)

    # PowerShell completes file names whenever a completer offers nothing, so
    # "offer nothing" is offered as the word itself (or a blank).
    $nothing = if ($WordToComplete) { $WordToComplete } else { ' ' }
    $nothing = [System.Management.Automation.CompletionResult]::new(
        $nothing, $nothing, 'ParameterValue', $nothing)

    # The words after the program's name up to the cursor; the last one is
    # the word under the cursor, empty after a blank.
    $words = @()
    foreach ($element in @($CommandAst.CommandElements | Select-Object -Skip 1)) {
        if ($element.Extent.StartOffset -ge $CursorPosition) { break }
        if ($element -is [System.Management.Automation.Language.StringConstantExpressionAst]) {
            $words += $element.Value
        } else {
            $words += $element.Extent.Text
        }
    }
    if ($WordToComplete) {
        if ($words.Count -gt 0) { $words = @($words | Select-Object -SkipLast 1) }
        $words += $WordToComplete
    } else {
        $words += ''
    }
    # PowerShell before 7.3 drops empty arguments on their way to a program.
    $version = $PSVersionTable.PSVersion
    if ($words[-1] -eq '' -and ($version.Major -lt 7 -or
            ($version.Major -eq 7 -and $version.Minor -lt 3) -or
            $PSNativeCommandArgumentPassing -eq 'Legacy')) {
        $words[-1] = '""'
    }

    $lines = @(& crv @REQUEST@ @words 2>$null)
    if ($lines.Count -eq 0 -or $lines[-1] -notmatch '^:(\d+)$') { return $nothing }
    $directive = [int]$Matches[1]
    $candidates = @()
    if ($lines.Count -gt 1) { $candidates = @($lines[0..($lines.Count - 2)]) }

    if ($directive -band 1) { return $nothing }

    # Paths keep what was typed before the last separator.
    $separator = $WordToComplete.LastIndexOfAny([char[]]'/\')
    $base = $WordToComplete.Substring(0, $separator + 1)
    $quote = {
        param($text)
        if ($text -match '[\s''"`$(){}\[\];,&|@#<>]') { "'" + ($text -replace "'", "''") + "'" }
        else { $text }
    }

    if ($directive -band 8) {
        # The candidates are file extensions: files with one of them, and
        # folders to look into.
        $extensions = @($candidates | ForEach-Object { ($_ -split "`t")[0].TrimStart('.') })
        $found = @(Get-ChildItem -Path "$WordToComplete*" -Force -ErrorAction SilentlyContinue |
            Where-Object { $_.PSIsContainer -or $extensions -contains $_.Extension.TrimStart('.') })
        if ($found.Count -eq 0) { return $nothing }
        foreach ($item in $found) {
            $text = & $quote ($base + $item.Name)
            [System.Management.Automation.CompletionResult]::new(
                $text, $item.Name, 'ProviderItem', $item.FullName)
        }
        return
    }
    if ($directive -band 16) {
        # Folders only; a single candidate names the folder to look in.
        $folder = if ($candidates.Count -eq 1) { ($candidates[0] -split "`t")[0] } else { '.' }
        $found = @(Get-ChildItem -Path (Join-Path $folder "$WordToComplete*") -Directory -Force `
                -ErrorAction SilentlyContinue)
        if ($found.Count -eq 0) { return $nothing }
        foreach ($item in $found) {
            $text = & $quote ($base + $item.Name)
            [System.Management.Automation.CompletionResult]::new(
                $text, $item.Name, 'ProviderContainer', $item.FullName)
        }
        return
    }

    if ($candidates.Count -eq 0) {
        if ($directive -band 4) { return $nothing }
        return
    }

    # A flag's value is completed after its "=".
    $prefix = ''
    $match = $WordToComplete
    if ($WordToComplete -match '^-[^=]*=') {
        $prefix = $Matches[0]
        $match = $WordToComplete.Substring($prefix.Length)
    }
    # PowerShell adds no blank after a completion, so the no-space bit needs
    # nothing here; the candidates come in the order they are to be shown.
    $results = @(foreach ($line in $candidates) {
        $name, $description = $line -split "`t", 2
        if (-not $name -or -not $name.StartsWith($match, [System.StringComparison]::Ordinal)) {
            continue
        }
        if (-not $description) { $description = $name }
        $text = & $quote ($prefix + $name)
        [System.Management.Automation.CompletionResult]::new(
            $text, $name, 'ParameterValue', $description)
    })
    if ($results.Count -eq 0) { return $nothing }
    $results
}
)SCRIPT";

// Picks the raw text for a shell, with the request slot still unfilled. The view refers to a
// string constant, so it stays valid for the whole run and nobody has to free it. The switch has
// no default on purpose of coverage: a compiler that checks enum switches can then point out a
// shell added to the enum but not handled here.
std::string_view ScriptFor(Shell shell) {
  switch (shell) {
    case Shell::kBash:
      return kBashScript;
    case Shell::kZsh:
      return kZshScript;
    case Shell::kFish:
      return kFishScript;
    case Shell::kPowerShell:
      return kPowerShellScript;
  }
  // Reached only by a value outside the listed shells. The empty view is harmless to FillRequest,
  // which turns it into an empty string.
  return {};
}

// Copies the script and puts `request` in place of every slot. Each round appends the text before
// the next slot, then the name, and goes on behind the slot. In "crv @REQUEST@ x" the slot is at 4
// and nine characters long, so "crv " and the name are appended and the search resumes at 13. The
// search runs over the script and not over the result, so an inserted name is never scanned again
// and the loop always ends.
std::string FillRequest(std::string_view script, std::string_view request) {
  std::string text;
  for (size_t pos = 0;;) {
    size_t slot = script.find(kRequestSlot, pos);
    // When no slot is left, slot is npos and the length computed here is huge; substr cuts it to
    // what remains, so this same line also copies the tail. That is why the test for the end comes
    // after it and not before.
    text += script.substr(pos, slot - pos);
    if (slot == std::string_view::npos) return text;
    text += request;
    // Moving past the slot is what ends the loop; searching from the same place would find it
    // again.
    pos = slot + kRequestSlot.size();
  }
}

}  // namespace

// Writes the finished script for one shell to `out` and reports a failed write as an error. The
// tree is not consulted, because the script holds no commands or flags of its own: it asks the
// program again at each key press. A script that is already loaded therefore follows later changes
// to the commands, as long as the request command and its line format stay the same.
Result<void> WriteCompletionScript(Shell shell, CommandNode& /*root*/, bool with_descriptions,
                                   std::ostream& out) {
  // The choice about descriptions is fixed in the script through the name it calls. Both request
  // commands answer in the same line format, and the shells accept lines with or without a tab, so
  // nothing else in the text has to differ.
  const std::string script = FillRequest(
      ScriptFor(shell), with_descriptions ? kRequestCommandName : kRequestNoDescCommandName);
  // A successful call need not reset errno, so a value left by some earlier operation could
  // otherwise be reported as the reason for this failure.
  errno = 0;
  // The flush belongs to the check below. A short script may fit in the stream's buffer, and a
  // full disk or closed pipe would then show up only after this function had reported success.
  out << script << std::flush;
  if (out) return {};
  // A stream can fail without any system call setting errno, for example when it was already in a
  // failed state on entry; the general text covers that case. The reason has to be taken before
  // other calls get a chance to change errno.
  std::string reason = errno != 0 ? std::strerror(errno) : "write error";
  // System messages start with a capital, but here the text follows a colon: "No space left on
  // device" becomes "write /dev/stdout: no space left on device". The check for empty text guards
  // the access to the first character.
  if (!reason.empty()) reason[0] = base::AsciiLower(reason[0]);
  return Fail("write /dev/stdout: " + reason);
}

}  // namespace crv::cli
