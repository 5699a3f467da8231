"""A program's exit status that carries the end of the program's output, so that a failed
assertion on it (assertEqual(daemon.wait(), 1), assertEqual(result.returncode, 0)) shows why
the program ended: the helpers that run programs (daemon.py, board_program.py, testnet.py,
fixture_process.py) return it. It is an int in every other way; only its repr(), which
unittest's messages use, adds the output."""

# The end of the output a message shows.
OUTPUT_TAIL = 3000


class ExitStatus(int):
    def __new__(cls, status, output):
        value = super().__new__(cls, status)
        value.output = output if isinstance(output, str) else output.decode(errors="replace")
        return value

    def __repr__(self):
        cut = "its output ends" if len(self.output) > OUTPUT_TAIL else "its output"
        return f"{int(self)} ({cut}:\n{self.output[-OUTPUT_TAIL:]})"

    def __str__(self):
        return str(int(self))


def with_output(result):
    """A subprocess.CompletedProcess whose returncode carries what it captured."""
    captured = [stream if isinstance(stream, str) else stream.decode(errors="replace")
                for stream in (result.stdout, result.stderr) if stream]
    result.returncode = ExitStatus(result.returncode, "".join(captured))
    return result
