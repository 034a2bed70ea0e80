`timescale 1ns / 1ps

// Self-checking test bench for counter: reset, counting, hold while the
// enable is low, wrap-around, and reset in the middle of a count. Prints
// PASS, or FAIL and ends with $fatal. Dumps counter.vcd.
module tb_counter;

  localparam integer Width = 4;

  reg                 clk = 1'b0;
  reg                 rst = 1'b1;
  reg                 en = 1'b0;
  wire    [Width-1:0] count;
  integer             errors = 0;
  integer             i;

  counter #(
      .WIDTH(Width)
  ) dut (
      .clk  (clk),
      .rst  (rst),
      .en   (en),
      .count(count)
  );

  always #5 clk <= ~clk;

  // Compare the counter output with the expected value a little after
  // the clock edge, when the register has settled.
  task automatic expect_count(input reg [Width-1:0] want, input integer step);
    begin
      if (count !== want) begin
        $display("FAIL: step %0d: count is %0d, expected %0d", step, count, want);
        errors = errors + 1;
      end
    end
  endtask

  initial begin
    $dumpfile("counter.vcd");
    $dumpvars(0, tb_counter);

    // Reset holds the counter at zero.
    @(posedge clk);
    #1 expect_count(4'd0, 0);
    rst = 1'b0;

    // Enable low: the counter holds.
    @(posedge clk);
    #1 expect_count(4'd0, 1);

    // Count up through the wrap from 15 to 0.
    en = 1'b1;
    for (i = 1; i <= 17; i = i + 1) begin
      @(posedge clk);
      #1 expect_count(i[Width-1:0], 1 + i);
    end

    // Enable low again: the value stays put.
    en = 1'b0;
    @(posedge clk);
    #1 expect_count(4'd1, 19);

    // Synchronous reset wins over enable.
    en  = 1'b1;
    rst = 1'b1;
    @(posedge clk);
    #1 expect_count(4'd0, 20);
    rst = 1'b0;
    en  = 1'b0;

    if (errors == 0) begin
      $display("PASS: counter");
    end else begin
      $display("FAIL: counter: %0d errors", errors);
      $fatal(1, "counter test failed");
    end
    $finish;
  end

endmodule
