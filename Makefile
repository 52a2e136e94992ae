# make run | make test | make serve | make bench
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all bootstrap build run serve test bench clean

all: build

bootstrap:
	@scripts/bootstrap

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja

build: bootstrap $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

run: build
	$(BUILD)/ibis-git $(ARGS)

serve: build
	$(BUILD)/ibis-git --serve $(ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	bench/run $(BUILD)

clean:
	rm -rf $(BUILD)
