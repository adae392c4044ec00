# The README's two commands, and the fuzzers.
.PHONY: test demo fuzz bench clean

test:
	bash scripts/test.sh

demo:
	bash scripts/demo.sh

fuzz:
	bash scripts/fuzz.sh

bench:
	bash scripts/bench.sh

clean:
	rm -rf build out
